// Building a catalog from ncdu's export. See ncdu_import.h.
#include "scan/ncdu_import.h"

#include <algorithm>

#include "catalog/catalog.h"
#include "text/ascii.h"

namespace ravlin {

// Turns a depth-first stream of directory and file entries into catalog records. Root comes first,
// then Directory and File calls, with one EndDirectory for each directory opened, the root
// included, and Finish last. Files wait in a stack of levels, one per open directory, and go to
// the sink sorted when their directory ends, so a child's files are written before its parent's.
// Directory ids count up in order of opening, and the parents, names and write results kept under
// them let Finish lay out the tree in breadth-first rows.
NcduCatalogBuilder::NcduCatalogBuilder(CatalogStreamSink& sink, ScanProgress* progress)
    : sink_(sink), progress_(progress) {}

void NcduCatalogBuilder::Open(int32_t id, std::string_view name) {
    // Levels are reused by depth: a sibling opened later clears the strings and vectors of the one
    // before it and fills them again.
    if (depth_ == levels_.size()) levels_.emplace_back();
    Level& level = levels_[depth_++];
    level.id = id;
    level.names.clear();
    level.files.clear();
    level.subdirectories.clear();
    // The length before this name is added, so that EndDirectory can cut the path back to the
    // parent's.
    level.pathLength = path_.size();
    path_.append(name);
    if (path_.empty() || path_.back() != '/') path_.push_back('/');
    ++counts_.directories;
    // A progress report that returns false ends the import by exception, with this directory still
    // open.
    if (progress_ != nullptr && !progress_->Report(path_, counts_)) throw ImportStopped();
}

void NcduCatalogBuilder::Root(const NcduEntry& root) {
    sink_.Begin(std::string(root.name));
    parents_.assign(1, 0);
    // The root's name is not kept in names_. Its end of 0 serves as the start of directory 1's
    // name, so lookups by id hold from 1 up.
    nameEnds_.assign(1, 0);
    written_.assign(1, WrittenFiles());
    names_.clear();
    path_.clear();
    depth_ = 0;
    counts_ = ScanCounts();
    Open(0, root.name);
}

void NcduCatalogBuilder::Directory(const NcduEntry& directory) {
    const int32_t id = static_cast<int32_t>(parents_.size());
    parents_.push_back(levels_[depth_ - 1].id);
    names_.append(directory.name);
    nameEnds_.push_back(static_cast<uint32_t>(names_.size()));
    written_.emplace_back();
    // Must come before Open, which raises depth_ and may move the levels when it adds one.
    levels_[depth_ - 1].subdirectories.push_back(id);
    Open(id, directory.name);
}

void NcduCatalogBuilder::File(const NcduEntry& file) {
    Level& level = levels_[depth_ - 1];
    PendingFile pending;
    // The low 32 bits go here and the count of whole 2 GiB units into size2g. 5 GiB gives
    // 1073741824 and 2: twice 2 GiB plus 1 GiB. Bit 31 is in both, so 3 GiB gives a negative size
    // and a size2g of 1.
    pending.size = static_cast<int32_t>(static_cast<uint32_t>(file.size));
    pending.size2g = static_cast<int32_t>(file.size >> 31);
    pending.date = file.hasDate ? dates_.Date(static_cast<std::time_t>(file.mtime)) : 0;
    pending.position = static_cast<uint32_t>(level.files.size());
    // An offset, not a pointer, since appending later names may move the buffer.
    pending.nameOffset = static_cast<uint32_t>(level.names.size());
    pending.nameLength = static_cast<uint32_t>(file.name.size());
    level.names.append(file.name);
    level.files.push_back(pending);
    ++counts_.files;
    counts_.bytes += file.size;
}

std::string_view NcduCatalogBuilder::DirectoryName(int32_t id) const {
    // With "usr" as 1 and "bin" as 2, nameEnds_ is 0, 3, 6, so id 2 reads three bytes from offset
    // 3. The id must not be 0.
    const uint32_t start = nameEnds_[id - 1];
    return std::string_view(names_.data() + start, nameEnds_[id] - start);
}

// No file system holds two entries of one name in a directory; a catalog
// that did would show one and hide the other in every listing, lookup and
// comparison, so such an export is refused as damaged.
void NcduCatalogBuilder::CheckNamesUnique(const Level& level) const {
    auto fileName = [&level](std::size_t f) {
        return std::string_view(level.names.data() + level.files[f].nameOffset,
                                level.files[f].nameLength);
    };
    auto fail = [this](std::string_view name) {
        throw NcduError("the directory " + path_ + " holds two entries named '" +
                        std::string(name) + "'");
    };
    std::vector<std::string_view> same;
    auto checkRun = [&] {
        if (same.size() < 2) return;
        // Names differing only in case are allowed, and may stand between two identical ones;
        // sorting by bytes brings the identical ones together.
        std::sort(same.begin(), same.end());
        const auto twice = std::adjacent_find(same.begin(), same.end());
        if (twice != same.end()) fail(*twice);
    };
    // The files are in name order ignoring case: equal names share a run.
    const std::size_t count = level.files.size();
    for (std::size_t start = 0; start < count;) {
        same.assign(1, fileName(start));
        std::size_t end = start + 1;
        while (end < count && CompareNoCase(fileName(start), fileName(end)) == 0)
            same.push_back(fileName(end++));
        checkRun();
        start = end;
    }
    // The subdirectories among themselves and against the files.
    same.clear();
    for (const int32_t id : level.subdirectories) same.push_back(DirectoryName(id));
    checkRun();
    for (const int32_t id : level.subdirectories) {
        const std::string_view name = DirectoryName(id);
        // Finds the first file not below the name ignoring case, then walks the files equal to it
        // in that order, looking for an exact match.
        std::size_t low = 0;
        std::size_t high = count;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (CompareNoCase(fileName(middle), name) < 0)
                low = middle + 1;
            else
                high = middle;
        }
        for (std::size_t f = low; f < count && CompareNoCase(fileName(f), name) == 0; ++f)
            if (fileName(f) == name) fail(name);
    }
}

void NcduCatalogBuilder::EndDirectory() {
    Level& level = levels_[--depth_];
    auto name = [&level](const PendingFile& f) {
        return std::string_view(level.names.data() + f.nameOffset, f.nameLength);
    };
    // The engine's order on "name", as the scan stores it.
    std::sort(level.files.begin(), level.files.end(),
              [&](const PendingFile& a, const PendingFile& b) {
                  const int order = CompareNoCase(name(a), name(b));
                  return order != 0 ? order < 0 : BeforeAmongEqualNames(a, b);
              });
    // Needs the files sorted, and the path not yet cut back, since the error message names this
    // directory by it.
    CheckNamesUnique(level);
    path_.resize(level.pathLength);
    const std::size_t count = level.files.size();
    fileNames_.resize(count);
    sizes_.resize(count);
    fileDates_.resize(count);
    sizes2g_.resize(count);
    bool large = false;
    for (std::size_t f = 0; f < count; ++f) {
        const PendingFile& file = level.files[f];
        // These views point into the level's names, which must stay unchanged until WriteFiles
        // returns.
        fileNames_[f] = name(file);
        sizes_[f] = file.size;
        fileDates_[f] = file.date;
        sizes2g_[f] = file.size2g;
        large = large || file.size2g != 0;
    }
    ScannedDirectory d;
    d.names = fileNames_.data();
    d.sizes = sizes_.data();
    d.dates = fileDates_.data();
    d.sizes2g = sizes2g_.data();
    d.fileCount = static_cast<int32_t>(count);
    d.anyLarge = large;
    // Kept by id, because the directory's row is not known until Finish.
    written_[level.id] = sink_.WriteFiles(d);
    if (level.files.capacity() > 4096) {
        // A huge directory does not keep its storage for the rest.
        std::vector<PendingFile>().swap(level.files);
        std::string().swap(level.names);
    }
}

void NcduCatalogBuilder::Finish(const View& info) {
    const std::size_t n = parents_.size();
    auto nameOf = [this](int32_t id) {
        const uint32_t start = nameEnds_[id - 1];
        return std::string_view(names_.data() + start, nameEnds_[id] - start);
    };
    // The children of every directory, grouped by parent in export order,
    // then each group in name order.
    std::vector<uint32_t> firstChild(n + 1, 0);
    // Counts children one slot up, so the running sum turns counts into starts. Parents 0, 0, 0, 1
    // give counts 0, 2, 1, 0, 0 and starts 0, 2, 3, 3, 3: directory 0 owns places 0 and 1,
    // directory 1 place 2. Starting at id 1 keeps the root, its own parent, from becoming its own
    // child.
    for (std::size_t id = 1; id < n; ++id) ++firstChild[parents_[id] + 1];
    for (std::size_t p = 0; p < n; ++p) firstChild[p + 1] += firstChild[p];
    std::vector<int32_t> children(n > 0 ? n - 1 : 0);
    {
        std::vector<uint32_t> next(firstChild.begin(), firstChild.end() - 1);
        for (std::size_t id = 1; id < n; ++id)
            children[next[parents_[id]]++] = static_cast<int32_t>(id);
    }
    std::vector<int32_t>().swap(parents_);
    for (std::size_t p = 0; p < n; ++p) {
        // Stable, so names equal but for case stay in export order.
        std::stable_sort(
            children.begin() + firstChild[p], children.begin() + firstChild[p + 1],
            [&](int32_t a, int32_t b) { return CompareNoCase(nameOf(a), nameOf(b)) < 0; });
    }
    // Breadth-first rows: row r holds the directory order[r].
    std::vector<int32_t> order(n);
    std::size_t rows = n > 0 ? 1 : 0;
    std::vector<std::string_view> subdirectories;
    for (std::size_t r = 0; r < n; ++r) {
        const int32_t id = order[r];
        subdirectories.clear();
        for (uint32_t c = firstChild[id]; c < firstChild[id + 1]; ++c) {
            order[rows++] = children[c];
            subdirectories.push_back(nameOf(children[c]));
        }
        ScannedDirectory d;
        d.row = static_cast<int32_t>(r);
        d.subdirectories = subdirectories.data();
        d.subdirectoryCount = static_cast<int32_t>(subdirectories.size());
        // Joins the row and its subdirectory names with the files written earlier for the same id.
        sink_.Record(d, written_[id]);
    }
    sink_.Finish(info);
}

}  // namespace ravlin
