// Where the main window's column headers stand, and the one column text of
// the directory list that is composed apart from the formatting functions.
//
// The lists draw each line as a name and one text of padded columns. Where
// a column begins or ends inside that text depends on the font (the
// padding counts two blanks for a digit, which holds only for the font the
// layout was drawn for), so each header is placed from the measured width
// of a typical line's text up to the edge it heads: numbers are right
// aligned under headers that end where the figures end, dates start where
// their header starts. Pure measuring, apart from PlaceHeader; user-interface
// thread only (it moves widgets).
#pragma once

#include <cstdint>
#include <string>

#include "catalog/display_format.h"

class QLabel;

namespace ravlin {

// Edges in pixels from where a list draws its column text.
struct CatalogColumnEdges {
    int diskSizeRight;
    int freeRight;
    int savedOnLeft;
};
struct DirectoryColumnEdges {
    int totalsRight;
    int dirsRight;
    int filesRight;
    int newestLeft;
};
struct FileColumnEdges {
    int sizeRight;
    int dateLeft;
};

CatalogColumnEdges MeasureCatalogColumns(const TextMeasure& measure);
DirectoryColumnEdges MeasureDirectoryColumns(const TextMeasure& measure);
FileColumnEdges MeasureFileColumns(const TextMeasure& measure);

// The subdirectory count as the directory list draws it right after the
// totals: two groups wide less one digit's blanks, which the totals' unit
// takes, but always with a blank in front, so that a count of five digits
// or more never touches the unit before it.
std::string SubdirectoryCountColumn(uint32_t count);

// Moves a header so that its text starts at x (kLeft) or ends just before
// x (kRight, aligning the text to the right), keeping its top, and makes it
// wide enough for its text.
enum class HeaderEdge { kLeft, kRight };
void PlaceHeader(QLabel& header, HeaderEdge edge, int x);

}  // namespace ravlin
