// The disk scanner: the breadth-first walk that builds "dirs", and "info".
// See scanner.h.
#include "scan/scanner.h"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <unordered_map>
#include <vector>

#include "catalog/catalog.h"
#include "platform/posix/dirpool.h"
#include "platform/posix/dos_date.h"
#include "platform/posix/memory_policy.h"
#include "platform/posix/volume.h"
#include "text/ascii.h"

namespace ravlin {

namespace {

// The directory's path with its trailing separator.
std::string WithSeparator(const std::string& path) {
    return (!path.empty() && path.back() == '/') ? path : path + "/";
}

}  // namespace

void RecaseAllCapitals(std::string& name) {
    if (std::any_of(name.begin(), name.end(), IsAsciiLower)) return;
    for (std::size_t i = 1; i < name.size(); ++i) name[i] = AsciiLower(name[i]);
}

int DefaultScanThreads() {
    return static_cast<int>(DefaultListingThreads());
}

namespace {

bool Counted(int error) {
    // Gone is not unreadable, and a stopped listing is not stored at all.
    return error != 0 && error != ENOENT && error != ECANCELED;
}

// What the walk keeps between directories, reused so that a directory
// costs no allocation once the largest one has been seen.
struct WalkScratch {
    std::string names;  // recased names, on file systems that ignore case
    std::vector<uint32_t> nameEnds;
    std::string name;
    // A directory's files, one column each, in the order they are stored.
    std::vector<std::string_view> fileNames;
    std::vector<int32_t> sizes;
    std::vector<int32_t> dates;
    std::vector<int32_t> sizes2g;
    std::vector<std::string_view> subdirectories;
    std::string subdirectoryNames;
    std::vector<uint32_t> subdirectoryEnds;
    std::vector<FileTieKey> ties;
};

// Puts the files [begin, end), whose names are all equal ignoring case, in
// the order of their other properties, then of their listing order.
void SortEqualNames(WalkScratch& w, std::size_t begin, std::size_t end) {
    w.ties.clear();
    for (std::size_t f = begin; f < end; ++f)
        w.ties.push_back({w.sizes[f], w.dates[f], w.sizes2g[f], static_cast<uint32_t>(f)});
    std::sort(w.ties.begin(), w.ties.end(), BeforeAmongEqualNames);
    // Equal names may differ in case: the names move with their files.
    std::vector<std::string_view> names(w.fileNames.begin() + static_cast<std::ptrdiff_t>(begin),
                                        w.fileNames.begin() + static_cast<std::ptrdiff_t>(end));
    for (std::size_t k = 0; k < w.ties.size(); ++k) {
        const FileTieKey& t = w.ties[k];
        w.fileNames[begin + k] = names[t.position - begin];
        w.sizes[begin + k] = t.size;
        w.dates[begin + k] = t.date;
        w.sizes2g[begin + k] = t.size2g;
    }
}

}  // namespace

bool ScanTreeInto(const std::string& root, ScanProgress* progress, const ScanOptions& options,
                  ScanSink& sink) {
    FreeLargeBlocksAtOnce();
    sink.Begin(root);
    ScanCounts counts;
    auto problem = [&](std::string path, int error) {
        ++counts.unreadable;
        if (options.problems != nullptr && options.problems->size() < options.maxProblems)
            options.problems->push_back({std::move(path), error});
    };

    const bool recase = QueryVolume(root).ignoresCase;
    DirPoolOptions poolOptions;
    poolOptions.threads = static_cast<unsigned>(std::max(1, options.threads));
    poolOptions.compare = [](std::string_view a, std::string_view b) {
        return CompareNoCase(a, b);
    };
    poolOptions.sortKey = FoldedPrefixKey;
    // Dates are made on the listing threads, into each file's extra field,
    // through one cache that they share and that lives for this scan only
    // (the time zone may have changed since the last one).
    DosDateCache dates;
    poolOptions.prepare = [&dates](DirListing& listing) {
        for (DirEntry& entry : listing.entries) {
            if (entry.IsDirectory() || (entry.flags & kEntryNotExamined) != 0) continue;
            entry.extra = dates.Date(static_cast<std::time_t>(entry.lastWrite));
        }
    };
    // The pool walks the tree by itself, breadth first in listing order and
    // by the same rule as the rows below, so that the workers start on a
    // directory as soon as its parent is listed.
    poolOptions.descend = options.crossMounts ? Descend::kEverything : Descend::kSameFileSystem;
    DirPool pool(poolOptions);
    pool.Submit(WithSeparator(root), 0);

    // Rows the pool does not list (mount points not entered), with their
    // paths for the progress report; every other row comes from the pool.
    std::unordered_map<int32_t, std::string> notListed;
    WalkScratch w;
    DirResult result;
    int32_t rows = 1;
    bool stopped = false;
    for (int32_t i = 0; i < rows; ++i) {
        const auto unlisted = notListed.find(i);
        const bool listed = unlisted == notListed.end();
        if (listed && !pool.Next(result)) {
            stopped = true;  // only after an abort
            break;
        }
        const std::string path = listed ? WithSeparator(result.path) : unlisted->second;
        if (progress != nullptr && !progress->Report(path, counts)) {
            pool.Abort();
            stopped = true;
            break;
        }
        ++counts.directories;
        ScannedDirectory directory;
        directory.row = i;
        if (!listed) {
            notListed.erase(unlisted);
            sink.Directory(directory);
            continue;
        }
        const DirListing& listing = result.listing;
        if (Counted(listing.error)) problem(path, listing.error);

        // The files go straight into the column arrays, in listing order.
        w.fileNames.clear();
        w.sizes.clear();
        w.dates.clear();
        w.sizes2g.clear();
        w.names.clear();
        w.nameEnds.clear();
        w.subdirectoryNames.clear();
        w.subdirectoryEnds.clear();
        bool large = false;
        for (const DirEntry& entry : listing.entries) {
            std::string_view entryName = listing.Name(entry);
            if (entryName.empty() || entryName == "." || entryName == "..") continue;
            if ((entry.flags & kEntryNotExamined) != 0)
                problem(path + std::string(entryName), static_cast<int>(entry.extra));
            if (recase) {
                w.name.assign(entryName);
                RecaseAllCapitals(w.name);
                entryName = w.name;
            }
            if (entry.IsDirectory()) {
                const int32_t row = rows++;
                w.subdirectoryNames.append(entryName);
                w.subdirectoryEnds.push_back(static_cast<uint32_t>(w.subdirectoryNames.size()));
                if (!ShouldDescend(entry, poolOptions.descend))
                    notListed.emplace(row, path + std::string(entryName) + "/");
                continue;
            }
            if (recase) {
                // Pointed to once the recased names stop growing.
                w.names += entryName;
                w.nameEnds.push_back(static_cast<uint32_t>(w.names.size()));
            }
            w.fileNames.push_back(entryName);
            w.sizes.push_back(static_cast<int32_t>(static_cast<uint32_t>(entry.size)));
            const auto size2g = static_cast<int32_t>(entry.size >> 31);
            w.sizes2g.push_back(size2g);
            large = large || size2g != 0;
            // The DOS date, made by prepare; 0 for an entry not examined.
            w.dates.push_back(
                (entry.flags & kEntryNotExamined) != 0 ? 0 : static_cast<int32_t>(entry.extra));
            ++counts.files;
            counts.bytes += entry.size;
        }
        const std::size_t count = w.fileNames.size();
        if (recase) {
            for (std::size_t f = 0, start = 0; f < count; ++f) {
                w.fileNames[f] = std::string_view(w.names.data() + start, w.nameEnds[f] - start);
                start = w.nameEnds[f];
            }
        }
        w.subdirectories.clear();
        for (std::size_t k = 0, start = 0; k < w.subdirectoryEnds.size(); ++k) {
            w.subdirectories.emplace_back(w.subdirectoryNames.data() + start,
                                          w.subdirectoryEnds[k] - start);
            start = w.subdirectoryEnds[k];
        }

        // The engine's order on "name": the name ignoring letter case, ties
        // on the other properties in their order, then listing order. The
        // listing comes sorted on the name already (equal names in listing
        // order), so only runs of equal names need the other keys; names of
        // different lengths never compare equal, which settles most pairs
        // at once.
        const auto& names = w.fileNames;
        for (std::size_t run = 0; run < count;) {
            std::size_t end = run + 1;
            while (end < count && names[run].size() == names[end].size() &&
                   CompareNoCase(names[run], names[end]) == 0)
                ++end;
            if (end - run > 1) SortEqualNames(w, run, end);
            run = end;
        }
        directory.names = w.fileNames.data();
        directory.sizes = w.sizes.data();
        directory.dates = w.dates.data();
        directory.sizes2g = w.sizes2g.data();
        directory.fileCount = static_cast<int32_t>(count);
        directory.anyLarge = large;
        directory.subdirectories = w.subdirectories.data();
        directory.subdirectoryCount = static_cast<int32_t>(w.subdirectories.size());
        sink.Directory(directory);
    }
    if (options.totals != nullptr) *options.totals = counts;
    return !stopped;
}

void ViewSink::Begin(const std::string& root) {
    dirs_ = View();
    dirs_.SetSize(1);
    Props().name(dirs_[0]).SetString(root);
    rows_ = 1;
}

void ViewSink::Directory(const ScannedDirectory& d) {
    const CatalogProperties& p = Props();
    for (int32_t k = 0; k < d.subdirectoryCount; ++k) {
        const int32_t row = rows_++;
        // Rows are added in growing blocks and the surplus cut at the end.
        if (row >= dirs_.GetSize()) dirs_.SetSize(std::max(2 * row, 64));
        p.name(dirs_[row]).SetString(d.subdirectories[k]);
        p.parent(dirs_[row]).SetInt(d.row);
    }
    if (d.fileCount == 0) return;
    View files;
    files.SetSize(d.fileCount, 100);
    // Whole columns at once: the same bytes as row by row.
    files.SetStrings(p.name, d.names, d.fileCount);
    files.SetInts(p.size, d.sizes, d.fileCount);
    files.SetInts(p.date, d.dates, d.fileCount);
    if (d.anyLarge) {
        for (int32_t f = 0; f < d.fileCount; ++f)
            if (d.sizes2g[f] != 0) p.size2g(files[f]).SetInt(d.sizes2g[f]);
    }
    p.files(dirs_[d.row]).SetView(files);
}

View ViewSink::Result() {
    dirs_.SetSize(rows_);
    return dirs_;
}

View ScanTree(const std::string& root, ScanProgress* progress, const ScanOptions& options) {
    ViewSink sink;
    if (!ScanTreeInto(root, progress, options, sink)) return View();
    return sink.Result();
}

View ReadVolumeInfo(const std::string& root) {
    const VolumeInfo volume = QueryVolume(root);
    static const IntProperty i("i");
    static const StringProperty s("s");
    View info;
    info.SetSize(8);
    const int32_t numbers[8] = {
        static_cast<int32_t>(volume.sectorsPerCluster),
        static_cast<int32_t>(volume.bytesPerSector),
        static_cast<int32_t>(volume.freeClusters),
        static_cast<int32_t>(volume.totalClusters),
        volume.driveKind,
        static_cast<int32_t>(volume.serialNumber),
        static_cast<int32_t>(volume.maxNameLength),
        static_cast<int32_t>(volume.flags),
    };
    const std::string texts[3] = {volume.root, volume.label, volume.fileSystem};
    for (int32_t row = 0; row < 8; ++row) {
        i(info[row]).SetInt(numbers[row]);
        if (row < 3) s(info[row]).SetString(texts[row]);
    }
    // Rows 3 to 7 hold an empty text; giving "s" to row 0 first keeps the
    // property order "i", "s".
    return info;
}

}  // namespace ravlin
