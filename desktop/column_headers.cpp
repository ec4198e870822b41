// Placing the column headers over the texts they head. See column_headers.h.
#include "desktop/column_headers.h"

#include <QLabel>
#include <algorithm>

#include "catalog/number64.h"

namespace ravlin {
namespace {

// Typical figures of a line: five-digit sizes (the widest a column holds
// in its unit) and four-digit counts.
std::string TypicalKilobytes() {
    // This is 102398976 bytes, exactly 99999 units of 1024.
    return FormatKilobytes64(uint64_t{99999} * 1024);
}
std::string TypicalCount() {
    return FormatNumber(9999, 2, true);
}

}  // namespace

CatalogColumnEdges MeasureCatalogColumns(const TextMeasure& measure) {
    const std::string size = TypicalKilobytes();
    // The free figure follows the disk size without a gap, and the date starts two blanks later.
    // The strings have to be put together as the list's lines are, or the headers drift off their
    // columns.
    return {measure(size), measure(size + size), measure(size + size + "  ")};
}

DirectoryColumnEdges MeasureDirectoryColumns(const TextMeasure& measure) {
    const std::string totals = TypicalKilobytes();
    // Each string extends the one before it, so the edges run from left to right.
    const std::string dirs = totals + SubdirectoryCountColumn(9999);
    const std::string files = dirs + "  " + TypicalCount();
    return {measure(totals), measure(dirs), measure(files), measure(files + "    ")};
}

FileColumnEdges MeasureFileColumns(const TextMeasure& measure) {
    const std::string size = FormatNumber(99999999, 3, false);
    return {measure(size), measure(size + "    ")};
}

std::string SubdirectoryCountColumn(uint32_t count) {
    std::string text = FormatNumber(count, 2, true);
    // For a text of blanks alone the search gives npos, which the minimum turns into 2. Three
    // leading blanks become one; two are both removed and one is put back; none gets one added.
    const std::size_t blanks = std::min<std::size_t>(text.find_first_not_of(' '), 2);
    text.erase(0, blanks);
    if (text.empty() || text[0] != ' ') text.insert(0, 1, ' ');
    return text;
}

void PlaceHeader(QLabel& header, HeaderEdge edge, int x) {
    // With x 200 and a width of 60, a right header starts at 140.
    const int width = std::max(header.width(), header.sizeHint().width());
    if (edge == HeaderEdge::kRight) header.setAlignment(Qt::AlignRight | Qt::AlignTop);
    header.setGeometry(edge == HeaderEdge::kLeft ? x : x - width, header.y(), width,
                       header.height());
}

}  // namespace ravlin
