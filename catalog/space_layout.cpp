// The space map's geometry. See space_layout.h.
#include "catalog/space_layout.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "text/ascii.h"

namespace ravlin {
namespace {

// Turns a directory tree with known totals into a flat list of nested rectangles, and finds the
// rectangle under a point. The constructor stores the top cell and then visits the list by index
// while LayOutChildren appends to it, so the list serves as its own breadth-first queue. For each
// directory, LayOutChildren takes the room from ContentRect, sorts the entries by falling size,
// merges those below a pixel and has SquarifiedLayout place them. GroupOfFileName picks a file's
// group by a binary search in a sorted copy of the extension table. CellAt descends through the
// same child ranges.
struct ExtensionGroup {
    std::string_view extension;  // lower case
    SpaceGroup group;
};

// Entries may stand in any order, because lookups use a sorted copy. Each key has to be in lower
// case and at most 8 characters long, or GroupOfFileName can never match it. Keys must also be
// unique, since the sort does not keep equal keys in table order.
constexpr ExtensionGroup kExtensionTable[] = {
    {"3gp", SpaceGroup::kVideo},      {"7z", SpaceGroup::kArchives},
    {"aac", SpaceGroup::kAudio},      {"ai", SpaceGroup::kPictures},
    {"aif", SpaceGroup::kAudio},      {"aiff", SpaceGroup::kAudio},
    {"ape", SpaceGroup::kAudio},      {"arj", SpaceGroup::kArchives},
    {"asm", SpaceGroup::kCode},       {"avi", SpaceGroup::kVideo},
    {"avif", SpaceGroup::kPictures},  {"bas", SpaceGroup::kCode},
    {"bat", SpaceGroup::kCode},       {"bmp", SpaceGroup::kPictures},
    {"bz2", SpaceGroup::kArchives},   {"c", SpaceGroup::kCode},
    {"cab", SpaceGroup::kArchives},   {"cc", SpaceGroup::kCode},
    {"cmake", SpaceGroup::kCode},     {"cpp", SpaceGroup::kCode},
    {"cr2", SpaceGroup::kPictures},   {"cs", SpaceGroup::kCode},
    {"css", SpaceGroup::kCode},       {"csv", SpaceGroup::kDocuments},
    {"cxx", SpaceGroup::kCode},       {"deb", SpaceGroup::kArchives},
    {"dmg", SpaceGroup::kArchives},   {"doc", SpaceGroup::kDocuments},
    {"docx", SpaceGroup::kDocuments}, {"dng", SpaceGroup::kPictures},
    {"epub", SpaceGroup::kDocuments}, {"flac", SpaceGroup::kAudio},
    {"flv", SpaceGroup::kVideo},      {"gif", SpaceGroup::kPictures},
    {"go", SpaceGroup::kCode},        {"gz", SpaceGroup::kArchives},
    {"h", SpaceGroup::kCode},         {"heic", SpaceGroup::kPictures},
    {"hpp", SpaceGroup::kCode},       {"htm", SpaceGroup::kDocuments},
    {"html", SpaceGroup::kDocuments}, {"hxx", SpaceGroup::kCode},
    {"ico", SpaceGroup::kPictures},   {"iso", SpaceGroup::kArchives},
    {"jar", SpaceGroup::kArchives},   {"java", SpaceGroup::kCode},
    {"jpeg", SpaceGroup::kPictures},  {"jpg", SpaceGroup::kPictures},
    {"js", SpaceGroup::kCode},        {"json", SpaceGroup::kCode},
    {"kt", SpaceGroup::kCode},        {"lha", SpaceGroup::kArchives},
    {"lua", SpaceGroup::kCode},       {"lz", SpaceGroup::kArchives},
    {"lzh", SpaceGroup::kArchives},   {"lzma", SpaceGroup::kArchives},
    {"m4a", SpaceGroup::kAudio},      {"m4v", SpaceGroup::kVideo},
    {"md", SpaceGroup::kDocuments},   {"mid", SpaceGroup::kAudio},
    {"midi", SpaceGroup::kAudio},     {"mkv", SpaceGroup::kVideo},
    {"mov", SpaceGroup::kVideo},      {"mp3", SpaceGroup::kAudio},
    {"mp4", SpaceGroup::kVideo},      {"mpeg", SpaceGroup::kVideo},
    {"mpg", SpaceGroup::kVideo},      {"nef", SpaceGroup::kPictures},
    {"odp", SpaceGroup::kDocuments},  {"ods", SpaceGroup::kDocuments},
    {"odt", SpaceGroup::kDocuments},  {"ogg", SpaceGroup::kAudio},
    {"ogv", SpaceGroup::kVideo},      {"opus", SpaceGroup::kAudio},
    {"pas", SpaceGroup::kCode},       {"pdf", SpaceGroup::kDocuments},
    {"php", SpaceGroup::kCode},       {"pl", SpaceGroup::kCode},
    {"png", SpaceGroup::kPictures},   {"ppt", SpaceGroup::kDocuments},
    {"pptx", SpaceGroup::kDocuments}, {"ps", SpaceGroup::kDocuments},
    {"psd", SpaceGroup::kPictures},   {"py", SpaceGroup::kCode},
    {"rar", SpaceGroup::kArchives},   {"rb", SpaceGroup::kCode},
    {"rpm", SpaceGroup::kArchives},   {"rs", SpaceGroup::kCode},
    {"rtf", SpaceGroup::kDocuments},  {"s", SpaceGroup::kCode},
    {"sh", SpaceGroup::kCode},        {"sql", SpaceGroup::kCode},
    {"svg", SpaceGroup::kPictures},   {"swift", SpaceGroup::kCode},
    {"tar", SpaceGroup::kArchives},   {"tex", SpaceGroup::kDocuments},
    {"tgz", SpaceGroup::kArchives},   {"tif", SpaceGroup::kPictures},
    {"tiff", SpaceGroup::kPictures},  {"ts", SpaceGroup::kCode},
    {"txt", SpaceGroup::kDocuments},  {"wav", SpaceGroup::kAudio},
    {"webm", SpaceGroup::kVideo},     {"webp", SpaceGroup::kPictures},
    {"wma", SpaceGroup::kAudio},      {"wmv", SpaceGroup::kVideo},
    {"xls", SpaceGroup::kDocuments},  {"xlsx", SpaceGroup::kDocuments},
    {"xml", SpaceGroup::kDocuments},  {"xz", SpaceGroup::kArchives},
    {"zip", SpaceGroup::kArchives},   {"zst", SpaceGroup::kArchives},
    {"arw", SpaceGroup::kPictures},   {"mts", SpaceGroup::kVideo},
    {"vob", SpaceGroup::kVideo},
};

// The table sorted on the extension, for a binary search.
const std::vector<ExtensionGroup>& SortedExtensions() {
    // Built on the first call and kept for the rest of the run. The entries view string literals,
    // so copying them copies no text.
    static const std::vector<ExtensionGroup> sorted = [] {
        std::vector<ExtensionGroup> table(std::begin(kExtensionTable), std::end(kExtensionTable));
        std::sort(table.begin(), table.end(), [](const ExtensionGroup& a, const ExtensionGroup& b) {
            return a.extension < b.extension;
        });
        return table;
    }();
    return sorted;
}

// The worst aspect ratio of a row of areas (sum, smallest, largest) laid
// along a side of the given length.
double WorstRatio(double sum, double smallest, double largest, double side) {
    // The row is sum / side thick and an area a is a * side / sum long, so its ratio is side² * a
    // / sum² or the inverse. Only the extremes can be worst: the largest area is the most
    // stretched along the side, the smallest the most stretched across it. Two areas of 6 along a
    // side of 4 give max(16 * 6 / 144, 144 / (16 * 6)) = 1.5, which is a 3 by 2 rectangle.
    const double side2 = side * side;
    const double sum2 = sum * sum;
    // Divides by smallest and by sum, so both must be above zero; SquarifiedLayout drops the
    // trailing zero sizes before it gets here.
    return std::max(side2 * largest / sum2, sum2 / (side2 * smallest));
}

// One entry of a directory while its layout is worked out. At most one of dir and file is set;
// with both at -1 the item stands for the merged small entries.
struct Item {
    uint64_t bytes;
    int32_t dir;   // a subdirectory, or -1 for a file
    int32_t file;  // the file's row, or -1
};

}  // namespace

const char* SpaceGroupName(SpaceGroup group) {
    switch (group) {
        case SpaceGroup::kPictures:
            return "Pictures";
        case SpaceGroup::kVideo:
            return "Video";
        case SpaceGroup::kAudio:
            return "Audio";
        case SpaceGroup::kArchives:
            return "Archives";
        case SpaceGroup::kDocuments:
            return "Documents";
        case SpaceGroup::kCode:
            return "Code";
        case SpaceGroup::kOther:
            return "Other";
        case SpaceGroup::kDirectory:
            return "Directory";
        case SpaceGroup::kSmallItems:
            return "Small items";
    }
    // Reached only by a value outside the enumerators. With no default label in the switch,
    // compilers can warn when a new group is left out.
    return "Other";
}

SpaceGroup GroupOfFileName(std::string_view name) {
    const size_t dot = name.rfind('.');
    // The length limit keeps the extension within the 8 bytes of lower. A name that ends in a dot
    // passes with an empty extension, which matches no table entry and so ends up as kOther too.
    if (dot == std::string_view::npos || name.size() - dot - 1 > 8) {
        return SpaceGroup::kOther;
    }
    char lower[8];
    const std::string_view extension = name.substr(dot + 1);
    for (size_t i = 0; i < extension.size(); ++i) lower[i] = AsciiLower(extension[i]);
    const std::string_view key(lower, extension.size());
    const std::vector<ExtensionGroup>& table = SortedExtensions();
    const auto found = std::lower_bound(
        table.begin(), table.end(), key,
        [](const ExtensionGroup& entry, std::string_view k) { return entry.extension < k; });
    // lower_bound gives the first entry not less than the key, which may be a different extension
    // or the end, so both have to be ruled out.
    return found != table.end() && found->extension == key ? found->group : SpaceGroup::kOther;
}

std::vector<LayoutRect> SquarifiedLayout(std::span<const uint64_t> sizes,
                                         const LayoutRect& bounds) {
    // Every rectangle starts out empty at the corner of bounds, so the early return below and the
    // skipped zero sizes need no further work.
    std::vector<LayoutRect> rects(sizes.size(), LayoutRect{bounds.x, bounds.y, 0, 0});
    double sum = 0;
    for (uint64_t size : sizes) sum += static_cast<double>(size);
    if (sum <= 0 || bounds.width <= 0 || bounds.height <= 0) return rects;
    const double scale = bounds.Area() / sum;
    LayoutRect free = bounds;
    // Sizes of 0 come last in falling order; they keep their empty rectangle.
    size_t count = sizes.size();
    while (count > 0 && sizes[count - 1] == 0) --count;

    size_t next = 0;
    while (next < count) {
        // The row runs along the shorter side of the free room and its thickness is taken off the
        // longer one.
        const bool wide = free.width >= free.height;
        const double side = wide ? free.height : free.width;
        // Grow the row while its worst aspect ratio does not get worse.
        size_t end = next + 1;
        double rowSum = static_cast<double>(sizes[next]) * scale;
        double largest = rowSum;
        double smallest = rowSum;
        double worst = WorstRatio(rowSum, smallest, largest, side);
        // Sizes 6, 6 and 4, already scaled, in a free room 6 wide and 4 high: the first 6 alone
        // has a worst ratio of 2.67, the second brings it to 1.5, and the 4 would raise it to 4.
        // The row therefore closes with two items, 12 / 4 = 3 thick, and the 4 opens the next row.
        while (end < count) {
            const double area = static_cast<double>(sizes[end]) * scale;
            const double grown =
                WorstRatio(rowSum + area, std::min(smallest, area), std::max(largest, area), side);
            if (grown > worst) break;
            worst = grown;
            rowSum += area;
            smallest = std::min(smallest, area);
            largest = std::max(largest, area);
            ++end;
        }
        const bool lastRow = end == count;
        // The row's thickness; the last row takes all that is left, so that
        // rounding never leaves a sliver uncovered.
        const double thickness = lastRow ? (wide ? free.width : free.height) : rowSum / side;
        double along = wide ? free.y : free.x;
        const double alongEnd = along + side;
        for (size_t i = next; i < end; ++i) {
            const double area = static_cast<double>(sizes[i]) * scale;
            // The row's last rectangle ends exactly at alongEnd, so rounding in the earlier
            // lengths leaves no gap at the end of the row.
            const double length = i + 1 == end ? alongEnd - along : area / thickness;
            rects[i] = wide ? LayoutRect{free.x, along, thickness, length}
                            : LayoutRect{along, free.y, length, thickness};
            along += length;
        }
        if (wide) {
            free.x += thickness;
            // Rounding could take slightly more than is left; the clamp keeps the free room from
            // getting a negative side.
            free.width = std::max(0.0, free.width - thickness);
        } else {
            free.y += thickness;
            free.height = std::max(0.0, free.height - thickness);
        }
        next = end;
    }
    return rects;
}

SpaceLayout::SpaceLayout(const View& dirs, const DirTotals& totals, const DirectoryTree& tree,
                         int32_t top, const SpaceLayoutOptions& options)
    : top_(top), options_(options) {
    // With a top outside the view there are no cells at all, and CellAt answers -1 for every
    // point.
    if (top < 0 || top >= dirs.GetSize()) return;
    SpaceCell root;
    root.rect = LayoutRect{0, 0, options.width, options.height};
    root.bytes = totals.bytes[top];
    root.dir = top;
    root.group = SpaceGroup::kDirectory;
    cells_.push_back(root);
    // Breadth first: a directory's children are stored together, after it.
    for (uint32_t i = 0; i < cells_.size(); ++i) {
        // Works by index and reads cells_.size() anew on each pass, because LayOutChildren appends
        // to the vector and may move its storage.
        if (cells_[i].group == SpaceGroup::kDirectory) LayOutChildren(dirs, totals, tree, i);
    }
}

bool SpaceLayout::HasLabelStrip(const SpaceCell& cell) const {
    // Only where the strip leaves most of the cell to the contents: nested
    // strips would otherwise fill small directories with names alone.
    return cell.depth > 0 && options_.labelHeight > 0 &&
           cell.rect.height >= 4 * options_.labelHeight && cell.rect.width >= options_.labelWidth;
}

bool SpaceLayout::HasFrame(const SpaceCell& cell) const {
    // The map's own directory gets no frame, whatever its size, so its contents can use the whole
    // map.
    return cell.depth > 0 && cell.rect.width >= kFramedSide && cell.rect.height >= kFramedSide;
}

LayoutRect SpaceLayout::ContentRect(const SpaceCell& cell) const {
    if (cell.depth == 0) return cell.rect;
    // Too small to show anything inside: drawn whole as the directory.
    if (cell.rect.width < 3 || cell.rect.height < 3) return LayoutRect{cell.rect.x, cell.rect.y};
    // Small directories lend all their room to their contents; larger ones
    // keep a frame of one pixel, so that neighbouring directories stay apart.
    if (!HasFrame(cell)) return cell.rect;
    // A cell of 100 by 60 at the origin gets an inside of 98 by 58 at (1, 1). With a label height
    // of 14, and a label width that fits, the strip test passes because 60 >= 56, and the inside
    // becomes y = 14 and height = 45. The strip includes the top frame pixel, hence the label
    // height minus one.
    LayoutRect inside{cell.rect.x + 1, cell.rect.y + 1, cell.rect.width - 2, cell.rect.height - 2};
    if (HasLabelStrip(cell)) {
        inside.y += options_.labelHeight - 1;
        inside.height -= options_.labelHeight - 1;
    }
    return inside;
}

void SpaceLayout::LayOutChildren(const View& dirs, const DirTotals& totals,
                                 const DirectoryTree& tree, uint32_t cellIndex) {
    // A copy, not a reference: the push_back calls at the end can reallocate cells_.
    const SpaceCell cell = cells_[cellIndex];
    const LayoutRect content = ContentRect(cell);
    // Stops before any file data is touched. The cell keeps a childCount of 0 and is drawn and hit
    // as a whole.
    if (content.Area() < 1) return;

    const CatalogProperties& p = Props();
    std::vector<Item> items;
    for (int32_t child : tree.ChildDirectories(cell.dir)) {
        if (totals.bytes[child] > 0) items.push_back({totals.bytes[child], child, -1});
    }
    const Row dirRow = dirs[cell.dir];
    const ValueRef filesOfDir = p.files(dirRow);
    std::vector<int32_t> sizes, sizes2g;
    View files;  // built only when a file is large enough for a cell of its own
    bool filesBuilt = false;
    // The sizes alone decide which files get a cell, so the nested view stays unopened when both
    // columns can be peeked. The two vectors are read at the same row index and must be equally
    // long.
    if (filesOfDir.PeekNestedInts(p.size, &sizes) &&
        filesOfDir.PeekNestedInts(p.size2g, &sizes2g)) {
        for (size_t f = 0; f < sizes.size(); ++f) {
            const uint64_t bytes = FullFileSize(sizes[f], sizes2g[f]);
            if (bytes > 0) items.push_back({bytes, -1, static_cast<int32_t>(f)});
        }
    } else {
        files = filesOfDir.GetView();
        filesBuilt = true;
        const int32_t count = files.GetSize();
        for (int32_t f = 0; f < count; ++f) {
            const uint64_t bytes = FullFileSize(files[f]);
            if (bytes > 0) items.push_back({bytes, -1, f});
        }
    }
    uint64_t sum = 0;
    for (const Item& item : items) sum += item.bytes;
    // Leaves the directory without children and also keeps the scale below from dividing by zero.
    if (sum == 0) return;

    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        // Ties are broken on the row numbers so that the same catalog gives the same map each
        // time. Files carry dir = -1 and so sort behind directories of equal size.
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        if (a.dir != b.dir) return a.dir > b.dir;  // directories before files
        return a.file < b.file;
    });
    // Entries below a pixel go into one small-items cell.
    const double scale = content.Area() / static_cast<double>(sum);
    // As sizes fall, the first item below one pixel ends the search and all later ones are small
    // too. With 100 pixels for 1000 bytes the scale is 0.1, so an entry of 10 bytes still gets its
    // own cell and one of 9 does not.
    size_t shown = 0;
    while (shown < items.size() && static_cast<double>(items[shown].bytes) * scale >= 1) ++shown;
    uint64_t smallBytes = 0;
    for (size_t i = shown; i < items.size(); ++i) smallBytes += items[i].bytes;
    // Has to be taken before the resize, which drops the small items.
    const uint32_t smallCount = static_cast<uint32_t>(items.size() - shown);
    items.resize(shown);
    if (smallCount > 0) {
        // Placed where its size falls, so the rows stay square.
        const Item small{smallBytes, -1, -1};
        // The comparison matches the falling order of items, so the merged item lands after those
        // of equal size and SquarifiedLayout still receives sorted input.
        const auto at =
            std::upper_bound(items.begin(), items.end(), small,
                             [](const Item& a, const Item& b) { return a.bytes > b.bytes; });
        items.insert(at, small);
    }

    std::vector<uint64_t> itemBytes(items.size());
    for (size_t i = 0; i < items.size(); ++i) itemBytes[i] = items[i].bytes;
    const std::vector<LayoutRect> rects = SquarifiedLayout(itemBytes, content);

    // The children are appended from the current end, so the range must be recorded before the
    // first push_back. It is written into cells_ itself, as cell is only a copy.
    cells_[cellIndex].firstChild = static_cast<uint32_t>(cells_.size());
    cells_[cellIndex].childCount = static_cast<uint32_t>(items.size());
    // Stays at the maximum instead of wrapping to 0, because depth 0 marks the map's top cell,
    // which has neither frame nor strip.
    const uint16_t depth =
        cell.depth == std::numeric_limits<uint16_t>::max() ? cell.depth : cell.depth + 1;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        SpaceCell child;
        child.rect = rects[i];
        child.bytes = item.bytes;
        child.depth = depth;
        if (item.dir >= 0) {
            child.dir = item.dir;
            child.group = SpaceGroup::kDirectory;
        } else if (item.file >= 0) {
            // Names are needed only for files with a cell of their own, so the view is opened at
            // the first such file and then reused for the rest.
            if (!filesBuilt) {
                files = filesOfDir.GetView();
                filesBuilt = true;
            }
            child.dir = cell.dir;
            child.file = item.file;
            child.group = GroupOfFileName(p.name(files[item.file]).GetString());
        } else {
            // The cell names the directory that holds the entries. Its count can include
            // subdirectories as well as files.
            child.dir = cell.dir;
            child.group = SpaceGroup::kSmallItems;
            child.itemCount = smallCount;
        }
        cells_.push_back(child);
    }
}

int32_t SpaceLayout::CellAt(double x, double y) const {
    if (cells_.empty() || !cells_[0].rect.Contains(x, y)) return -1;
    uint32_t at = 0;
    for (;;) {
        const SpaceCell& cell = cells_[at];
        bool inner = false;
        // Rectangles include their left and top edges but not the right and bottom ones, so a
        // point on a shared edge goes to one neighbour. Children have higher indexes than their
        // parent, so the descent must end.
        for (uint32_t c = cell.firstChild; c < cell.firstChild + cell.childCount; ++c) {
            if (cells_[c].rect.Contains(x, y)) {
                at = c;
                inner = true;
                break;
            }
        }
        // No child holds the point, for instance on a frame or a name strip, so the cell reached
        // last is the answer.
        if (!inner) return static_cast<int32_t>(at);
    }
}

}  // namespace ravlin
