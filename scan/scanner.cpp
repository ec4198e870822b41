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

// One file as it will be stored.
// A file of the listing: its name, and size ("size", the low 32 bits),
// DOS date, "size2g" (bits 31 and up, 0 below 2 GiB) and position in the
// listing as the display order breaks ties with them.
struct FileEntry : FileTieKey {
    std::string_view name;  // in the listing, or in the recased names
    uint32_t nameOffset;
    uint32_t nameLength;
};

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
    std::vector<FileEntry> entries;
    std::string names;  // recased names, on file systems that ignore case
    std::string name;
    std::vector<std::string_view> fileNames;
    std::vector<int32_t> sizes;
    std::vector<int32_t> dates;
    std::vector<int32_t> sizes2g;
    std::vector<std::string_view> subdirectories;
    std::string subdirectoryNames;
    std::vector<uint32_t> subdirectoryEnds;
};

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

        w.entries.clear();
        w.names.clear();
        w.subdirectoryNames.clear();
        w.subdirectoryEnds.clear();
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
            FileEntry file;
            file.name = entryName;
            if (recase) {
                // Kept by offset until the arena stops growing.
                file.name = std::string_view(nullptr, 0);
                file.nameOffset = static_cast<uint32_t>(w.names.size());
                w.names += entryName;
            }
            file.nameLength = static_cast<uint32_t>(entryName.size());
            file.size = static_cast<int32_t>(static_cast<uint32_t>(entry.size));
            file.size2g = static_cast<int32_t>(entry.size >> 31);
            // The DOS date, made by prepare; 0 for an entry not examined.
            file.date =
                (entry.flags & kEntryNotExamined) != 0 ? 0 : static_cast<int32_t>(entry.extra);
            file.position = static_cast<uint32_t>(w.entries.size());
            w.entries.push_back(file);
            ++counts.files;
            counts.bytes += entry.size;
        }
        if (recase) {
            for (FileEntry& e : w.entries)
                e.name = std::string_view(w.names.data() + e.nameOffset, e.nameLength);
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
        // order), so only runs of equal names need the other keys.
        auto& entries = w.entries;
        for (std::size_t run = 0; run < entries.size();) {
            std::size_t end = run + 1;
            while (end < entries.size() && CompareNoCase(entries[run].name, entries[end].name) == 0)
                ++end;
            if (end - run > 1)
                std::sort(entries.begin() + run, entries.begin() + end, BeforeAmongEqualNames);
            run = end;
        }
        const std::size_t count = entries.size();
        w.fileNames.resize(count);
        w.sizes.resize(count);
        w.dates.resize(count);
        w.sizes2g.resize(count);
        bool large = false;
        for (std::size_t f = 0; f < count; ++f) {
            w.fileNames[f] = entries[f].name;
            w.sizes[f] = entries[f].size;
            w.dates[f] = entries[f].date;
            w.sizes2g[f] = entries[f].size2g;
            large = large || entries[f].size2g != 0;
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
