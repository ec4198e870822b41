// The catalog model: listing catalog files, stamps, paths, totals and the
// directory tree. See catalog.h.
#include "catalog/catalog.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "catalog/display_format.h"
#include "platform/posix/names.h"
#include "text/path.h"

namespace ravlin {

// Built on the first call rather than at program start, so code that runs during static
// initialization can use it too.
const CatalogProperties& Props() {
    static const CatalogProperties properties;
    return properties;
}

namespace {

// The strict comparison rejects a name that is nothing but the extension, which would leave an
// empty base name.
bool EndsWithCatalogExtension(std::string_view name) {
    const std::size_t n = std::strlen(kCatalogExtension);
    return name.size() > n &&
           CompareNoCase(name.substr(name.size() - n), std::string_view(kCatalogExtension)) == 0;
}

// stat() follows symbolic links, so a link to a regular file passes and a dangling link fails. On
// success *st holds the target's data.
bool IsRegularFile(const std::string& path, struct stat* st) {
    return ::stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

// A stored text cell read as bytes (names are bytes, not necessarily UTF-8).
std::string StringOf(const Property& property, const Row& row) {
    return property(row).GetString();
}

}  // namespace

std::vector<std::string> ListCatalogFiles(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.empty() || name[0] == '.' || !EndsWithCatalogExtension(name)) continue;
        struct stat st;
        // A cheap filter that spares a stat() for directories, sockets and the like. Links, and
        // entries whose type the file system does not report, go on to the full check below.
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
            continue;
        if (!IsRegularFile(JoinPath(directory, std::string(name)), &st)) continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    // Names that differ only in letter case compare equal and keep the order readdir() gave them,
    // which is not specified.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return CompareNoCase(a, b) < 0;
    });
    return names;
}

std::optional<std::string> FindCatalogFile(const std::string& baseName,
                                           const std::string& directory) {
    // A catalog name never reaches outside the catalog directory.
    if (baseName.find('/') != std::string::npos || baseName.find('\0') != std::string::npos)
        return std::nullopt;
    const std::string wanted = baseName + kCatalogExtension;
    struct stat st;
    // The direct hit avoids reading the directory at all.
    if (IsRegularFile(JoinPath(directory, wanted), &st)) return wanted;
    // Then a name as it is shown (a Windows-1252 name typed as "CAFÉ"),
    // then one that differs in letter case only.
    std::optional<std::string> ignoringCase;
    for (const std::string& file : ListCatalogFiles(directory)) {
        const TypedMatch match = MatchTypedName(CatalogBaseName(file), baseName);
        if (match == TypedMatch::exact) return file;
        // Only the first such match is remembered, and the loop goes on, because a later file may
        // still match exactly and then wins.
        if (match == TypedMatch::ignoringCase && !ignoringCase) ignoringCase = file;
    }
    return ignoringCase;
}

// Cuts by length without looking at the ending: "DISK1.RVC" gives "DISK1", and a name shorter than
// the extension gives an empty text.
std::string CatalogBaseName(const std::string& fileName) {
    const std::size_t n = std::strlen(kCatalogExtension);
    return fileName.size() >= n ? fileName.substr(0, fileName.size() - n) : std::string();
}

bool CoversWholeVolume(const View& dirs, const View& info) {
    if (dirs.GetSize() == 0) return false;
    std::string root = StringOf(Props().name, dirs[0]);
    // A bare drive such as "C:" is decided without "info". "C:\DOCS" is longer and does not start
    // with "/", so the next test turns it down.
    if (root.size() == 2 && root[1] == ':') return true;
    if (root.empty() || root[0] != '/' || info.GetSize() == 0) return false;
    static const StringProperty s("s");
    std::string volume = s(info[0]).GetString();
    // One character is always left, so "/" stays "/", while "/media/usb0/" becomes "/media/usb0".
    auto trim = [](std::string& path) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
    };
    trim(root);
    trim(volume);
    return !volume.empty() && root == volume;
}

VolumeKilobytes ComputeVolumeKilobytes(const View& info, const View& dirs) {
    VolumeKilobytes result;
    // With fewer than four rows a figure is missing, and both results stay 0.
    if (info.GetSize() < 4) return result;
    static const IntProperty i("i");
    const int64_t sectorsPerCluster = i(info[0]).GetInt();
    const int64_t bytesPerSector = i(info[1]).GetInt();
    const int64_t freeClusters = i(info[2]).GetInt();
    const int64_t totalClusters = i(info[3]).GetInt();
    // The cluster size in 512-byte units; a half kilobyte rounds up. The
    // figures of a damaged "info" can make a product pass 64 bits: it then
    // stays at the largest value rather than wrapping.
    auto times = [](int64_t a, int64_t b) {
        int64_t product;
        if (!__builtin_mul_overflow(a, b, &product)) return product;
        return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    };
    auto halfRoundedUp = [](int64_t units) -> uint64_t {
        // Adding the odd unit after halving avoids the overflow that units + 1 would cause at the
        // largest value. Three units give 1 + 1 = 2 KB; zero and negative counts give 0.
        return units > 0 ? static_cast<uint64_t>(units / 2 + (units & 1)) : 0;
    };
    // For example, 8 sectors of 512 bytes make 4096 / 512 = 8 units per cluster, and 1000 clusters
    // make 8000 units, or 4000 KB.
    const int64_t units = times(sectorsPerCluster, bytesPerSector) / 512;
    result.freeKilobytes = halfRoundedUp(times(units, freeClusters));
    result.sizeKilobytes = halfRoundedUp(times(units, totalClusters));
    // A CD-ROM driver that reports no real geometry.
    if (info.GetSize() > 4 && i(info[4]).GetInt() == 5 && sectorsPerCluster == 1 &&
        totalClusters == 65535)
        result.sizeKilobytes = 0;
    // A catalog of only part of a volume shows no disk size, but its free space is kept.
    if (dirs.GetSize() > 0 && !CoversWholeVolume(dirs, info)) result.sizeKilobytes = 0;
    return result;
}

char PathSeparator(const View& dirs) {
    if (dirs.GetSize() == 0) return '\\';
    const std::string root = StringOf(Props().name, dirs[0]);
    return (!root.empty() && root[0] == '/') ? '/' : '\\';
}

std::string DirectoryPath(const View& dirs, int32_t d) {
    const int32_t n = dirs.GetSize();
    if (n == 0 || d < 0 || d >= n) return std::string();
    const CatalogProperties& p = Props();
    std::vector<int32_t> chain;
    // Collects row numbers from d up to the root. Each step goes to a smaller row, so the walk
    // ends even on damaged data.
    for (int32_t k = d;;) {
        chain.push_back(k);
        if (k == 0) break;
        const int32_t parent = p.parent(dirs[k]).GetInt();
        // A parent always precedes its child; anything else is damage, and
        // the chain then ends at the root rather than looping.
        k = (parent >= 0 && parent < k) ? parent : 0;
    }
    const std::string root = StringOf(p.name, dirs[0]);
    const char separator = PathSeparator(dirs);
    std::string path;
    // Reads the chain backwards, root first. With root "/" and the names "home" and "ann" the path
    // grows from "/" to "/home/" to "/home/ann/", so the result ends with a separator.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += (*it == 0) ? root : StringOf(p.name, dirs[*it]);
        if (path.empty() || path.back() != separator) path += separator;
    }
    return path;
}

uint64_t FullFileSize(const Row& file) {
    const CatalogProperties& p = Props();
    return FullFileSize(p.size(file).GetInt(), p.size2g(file).GetInt());
}

uint64_t FullFileSize(int32_t size, int32_t size2g) {
    // The cast undoes the sign: a stored -1 is read as 4294967295 bytes.
    const auto low = static_cast<uint32_t>(size);
    if (size2g <= 0) return low;
    // Bit 31 is masked out of the low part because size2g already counts it. With size2g 2 and low
    // bits 5 the size is 2 * 2^31 + 5 = 4294967301.
    return (static_cast<uint64_t>(size2g) << 31) | (low & 0x7FFFFFFFu);
}

const char* SortKeyName(SortKey key) {
    switch (key) {
        case SortKey::Size:
            return "size";
        case SortKey::Date:
            return "date";
        case SortKey::Name:
            break;
    }
    // Reached for Name and also for a value outside the enumeration, so the result is never null.
    return "name";
}

View FilesInDisplayOrder(const View& files, SortKey key, bool reversed) {
    const CatalogProperties& p = Props();
    View keys;
    switch (key) {
        case SortKey::Name:
            keys = View(p.name);
            break;
        case SortKey::Date:
            keys = View(p.date);
            break;
        case SortKey::Size:
            // Files with the same "size2g" share bit 31 of "size", so the
            // pair orders them by their true size.
            keys.Add(p.size2g[0] + p.size[0]);
            break;
    }
    // The first argument gives the sort keys and the second those that run downwards; passing the
    // same view for both reverses the whole key.
    return reversed ? files.SortOnReverse(keys, keys) : files.SortOn(keys);
}

DirTotals ComputeDirTotals(const View& dirs) {
    const CatalogProperties& p = Props();
    const int32_t n = dirs.GetSize();
    DirTotals totals;
    totals.subdirCount.assign(n, 0);
    totals.fileCount.assign(n, 0);
    totals.newestDate.assign(n, 0);
    totals.kilobytes.assign(n, 0);
    totals.bytes.assign(n, 0);
    NestedPeek peek;
    peek.ints[0] = &p.size;
    peek.ints[1] = &p.size2g;
    peek.ints[2] = &p.date;
    const std::vector<int32_t>& sizes = peek.values[0];
    const std::vector<int32_t>& sizes2g = peek.values[1];
    const std::vector<int32_t>& dates = peek.values[2];
    // Rows run from last to first, so a directory has received everything from its subdirectories
    // before its own totals are passed to its parent. A forward pass would lose the deeper levels.
    for (int32_t d = n - 1; d >= 0; --d) {
        const Row dir = dirs[d];
        const ValueRef filesOfDir = p.files(dir);
        int32_t count = 0;
        uint64_t bytes = 0;
        uint16_t newest = 0;
        if (filesOfDir.PeekNested(peek)) {
            // The sizes and dates straight from the catalog file, without
            // building the directory's files.
            count = static_cast<int32_t>(sizes.size());
            for (std::size_t f = 0; f < sizes.size(); ++f) {
                bytes += FullFileSize(sizes[f], sizes2g[f]);
                newest = std::max(newest, static_cast<uint16_t>(dates[f]));
            }
        } else {
            // When the values cannot be peeked, the same sums are made from the files view, row by
            // row.
            const View files = filesOfDir.GetView();
            count = files.GetSize();
            for (int32_t f = 0; f < count; ++f) {
                const Row file = files[f];
                bytes += FullFileSize(file);
                newest = std::max(newest, static_cast<uint16_t>(p.date(file).GetInt()));
            }
        }
        totals.fileCount[d] += static_cast<uint32_t>(count);
        // Rounding is per directory, before summing: a parent and a child with one byte each total
        // 2 KB here but only 2 in bytes.
        totals.kilobytes[d] += (bytes + 1023) / 1024;
        totals.bytes[d] += bytes;
        totals.newestDate[d] = std::max(totals.newestDate[d], newest);
        if (d == 0) continue;
        const int32_t parent = p.parent(dir).GetInt();
        // Such a subtree counts in no ancestor, not even the root, although DirectoryTree hangs
        // the same row under the root.
        if (parent < 0 || parent >= d) continue;  // damaged: never a parent after its child
        // The extra one is the directory itself, on top of those below it.
        totals.subdirCount[parent] += totals.subdirCount[d] + 1;
        totals.fileCount[parent] += totals.fileCount[d];
        totals.kilobytes[parent] += totals.kilobytes[d];
        totals.bytes[parent] += totals.bytes[d];
        totals.newestDate[parent] = std::max(totals.newestDate[parent], totals.newestDate[d]);
    }
    return totals;
}

// Groups the children of all directories in one array by a counting sort on the parent, then sorts
// each group by name. With rows 1 and 2 under 0 and row 3 under 1, the counts are 2, 1, 0, 0,
// childStart_ is 0, 2, 3, 3, 3 and children_ is 1, 2, 3.
DirectoryTree::DirectoryTree(const View& dirs) {
    const CatalogProperties& p = Props();
    const int32_t n = dirs.GetSize();
    parents_.assign(n, 0);
    std::vector<std::string> names(n);
    std::vector<int32_t> counts(n + 1, 0);
    for (int32_t d = 1; d < n; ++d) {
        const int32_t parent = p.parent(dirs[d]).GetInt();
        // A damaged parent number becomes the root, so every row but 0 has a place in the tree.
        parents_[d] = (parent >= 0 && parent < d) ? parent : 0;
        names[d] = StringOf(p.name, dirs[d]);
        ++counts[parents_[d]];
    }
    childStart_.assign(n + 1, 0);
    for (int32_t d = 0; d < n; ++d) childStart_[d + 1] = childStart_[d] + counts[d];
    children_.assign(n > 0 ? n - 1 : 0, 0);
    // A working copy of the group starts, used as write positions; childStart_ itself must stay
    // unchanged for the lookups. The final end mark is left out because no row owns it.
    std::vector<int32_t> fill(childStart_.begin(), childStart_.end() - (n > 0 ? 1 : 0));
    // Rows are placed in ascending order, which the stable sort below then keeps for equal names.
    for (int32_t d = 1; d < n; ++d) children_[fill[parents_[d]]++] = d;
    for (int32_t d = 0; d < n; ++d) {
        std::stable_sort(
            children_.begin() + childStart_[d], children_.begin() + childStart_[d + 1],
            [&](int32_t a, int32_t b) { return CompareNoCase(names[a], names[b]) < 0; });
    }
}

// A row out of range gives an empty span. The span points into children_, so assigning a new tree
// also invalidates it.
std::span<const int32_t> DirectoryTree::ChildDirectories(int32_t d) const {
    if (d < 0 || d >= Size()) return {};
    return std::span<const int32_t>(children_.data() + childStart_[d],
                                    static_cast<std::size_t>(childStart_[d + 1] - childStart_[d]));
}

// The shared storage is stored along with the views because they read from it. It is declared
// before them in the class, so it is released after them.
OpenCatalog::OpenCatalog(const std::string& fileName, CatalogViews views,
                         const std::string& directory)
    : fileName_(fileName),
      directory_(directory),
      storage_(std::move(views.storage)),
      dirs_(views.dirs),
      info_(views.info) {
    Build();
}

OpenCatalog::~OpenCatalog() = default;

void OpenCatalog::Build() {
    static const StringProperty s("s");
    if (info_.GetSize() >= 2) {
        const std::string label = s(info_[1]).GetString();
        if (!label.empty()) titleLabel_ = "[" + label + "]";
    }
    // The root item starts with the volume label and loses it when the catalog covers only part of
    // the volume. For "C:\DOCS" on a volume labelled DATA the title label is "[DATA]" but the root
    // label is "(root)".
    rootLabel_ = titleLabel_;
    if (dirs_.GetSize() > 0 && !CoversWholeVolume(dirs_, info_)) rootLabel_.clear();
    if (rootLabel_.empty()) rootLabel_ = "(root)";
    totals_ = ComputeDirTotals(dirs_);
    tree_ = DirectoryTree(dirs_);
}

}  // namespace ravlin
