// The space map's geometry: a squarified treemap of a catalog's directory
// tree, computed from the catalog alone (the medium may be gone).
//
// Each directory is a cell whose area is its subtree's file bytes; inside
// it, below a strip for its name when there is room, lie its subdirectories
// and files, laid out by the squarified algorithm (Bruls, Huizing and van
// Wijk): items in falling size order are added to a row along the shorter
// side while that keeps the row's worst aspect ratio from growing. Entries
// of zero bytes get no cell. Entries too small for a pixel of their own are
// gathered into one "small items" cell per directory, so the number of
// cells stays bounded by the map's pixels however large the catalog is,
// and only directories whose cells hold at least a pixel are ever read.
//
// The layout is made once for a directory and a size, then only read (by
// the painter and by hit tests). Pure computation over the views; engine
// failures arrive as FileException and are passed on. Single-threaded,
// like the engine.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"

namespace ravlin {

// What colours a cell: the group of a file's extension, or what the cell
// is when it is no single file.
enum class SpaceGroup : uint8_t {
    kPictures,
    kVideo,
    kAudio,
    kArchives,
    kDocuments,
    kCode,
    kOther,
    kDirectory,   // a directory (its frame, or all of it when too small to open)
    kSmallItems,  // a directory's entries too small for a pixel each
};
inline constexpr int kFileGroupCount = 7;  // kPictures .. kOther, the legend's groups

// "Pictures", "Video", "Audio", "Archives", "Documents", "Code", "Other",
// "Directory", "Small items".
const char* SpaceGroupName(SpaceGroup group);

// The group of a file by its extension (the text after the last ".", in
// any letter case); names without one, or with one not listed, are Other.
SpaceGroup GroupOfFileName(std::string_view name);

struct LayoutRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double Area() const { return width * height; }
    bool Contains(double px, double py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

// The squarified layout of sizes (in falling order) in bounds: one
// rectangle per size, together tiling bounds, each with an area of
// bounds' area times its share of the sum. A size of 0 gets an empty
// rectangle; with a sum of 0 all rectangles are empty.
std::vector<LayoutRect> SquarifiedLayout(std::span<const uint64_t> sizes, const LayoutRect& bounds);

// One cell of the map. Cells are stored parents first; a directory's
// children are stored together.
struct SpaceCell {
    LayoutRect rect;
    uint64_t bytes = 0;
    int32_t dir = 0;    // the directory, or the one that holds the file or the small items
    int32_t file = -1;  // row of dir's "files" (stored order); -1 for no single file
    uint32_t firstChild = 0;
    uint32_t childCount = 0;
    uint32_t itemCount = 1;  // entries gathered in a small-items cell
    uint16_t depth = 0;      // 0 for the map's directory
    SpaceGroup group = SpaceGroup::kOther;
};

struct SpaceLayoutOptions {
    double width = 0;
    double height = 0;
    // A directory's name strip above its contents: given to cells at least
    // four times this tall and labelWidth wide. 0: no strips.
    double labelHeight = 0;
    double labelWidth = 0;
};

class SpaceLayout {
  public:
    SpaceLayout() = default;
    // The map of directory top ("dirs" row) of a catalog, with its totals
    // and tree (OpenCatalog::Totals, OpenCatalog::Tree).
    SpaceLayout(const View& dirs, const DirTotals& totals, const DirectoryTree& tree, int32_t top,
                const SpaceLayoutOptions& options);

    int32_t Top() const { return top_; }
    const SpaceLayoutOptions& Options() const { return options_; }
    // Cell 0 is the top directory, covering the whole map.
    const std::vector<SpaceCell>& Cells() const { return cells_; }
    // The innermost cell at the point, or -1 outside the map.
    int32_t CellAt(double x, double y) const;
    // The room a directory cell gives its children (inside its frame,
    // below its name strip); empty when it is too small to be opened.
    LayoutRect ContentRect(const SpaceCell& cell) const;
    // Whether a directory cell has a frame (at least kFramedSide pixels
    // each way), and a name strip (four label heights tall and a label
    // width wide, inside the frame).
    static constexpr double kFramedSide = 12;
    bool HasFrame(const SpaceCell& cell) const;
    bool HasLabelStrip(const SpaceCell& cell) const;

  private:
    void LayOutChildren(const View& dirs, const DirTotals& totals, const DirectoryTree& tree,
                        uint32_t cellIndex);

    int32_t top_ = -1;
    SpaceLayoutOptions options_;
    std::vector<SpaceCell> cells_;
};

}  // namespace ravlin
