// The disk scanner: the breadth-first walk that builds "dirs", and "info".
// See scanner.h.
#include "scan/scanner.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "catalog/catalog.h"
#include "platform/posix/dirpool.h"
#include "platform/posix/dos_date.h"
#include "platform/posix/volume.h"
#include "text/ascii.h"

namespace ravlin {

namespace {

// One file as it will be stored.
struct FileEntry {
    std::string_view name;  // in the listing, or in the recased names
    uint32_t nameOffset;
    uint32_t nameLength;
    int32_t size;    // low 32 bits
    int32_t date;    // DOS date
    int32_t size2g;  // bits 31 and up, 0 below 2 GiB
    uint32_t order;  // position in the listing, the last tie-break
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
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::min(8u, cores));
}

bool ScanTreeInto(View& dirs, const std::string& root, ScanProgress* progress,
                  const ScanOptions& options, std::vector<LargeFile>* largeFiles) {
    const CatalogProperties& p = Props();
    // A view stored in a catalog being written has its structure already;
    // its files are filled in place.
    const bool stored = largeFiles != nullptr;
    dirs.SetSize(1);
    p.name(dirs[0]).SetString(root);

    const bool recase = QueryVolume(root).ignoresCase;
    DirPoolOptions poolOptions;
    poolOptions.threads = static_cast<unsigned>(std::max(1, options.threads));
    poolOptions.compare = [](std::string_view a, std::string_view b) {
        return CompareNoCase(a, b);
    };
    // Dates are made on the listing threads, into each file's extra field,
    // each thread with a cache of its own that lives for this scan only
    // (the time zone may have changed since the last one).
    static std::atomic<uint64_t> scans{0};
    const uint64_t scan = ++scans;
    poolOptions.prepare = [scan](DirListing& listing) {
        thread_local DosDateCache dates;
        thread_local uint64_t datesScan = 0;
        if (datesScan != scan) {
            dates.Reset();
            datesScan = scan;
        }
        for (DirEntry& entry : listing.entries) {
            if (entry.IsDirectory()) continue;
            entry.extra = dates.Date(static_cast<std::time_t>(entry.lastWrite));
        }
    };
    // The pool walks the tree by itself, breadth first in listing order and
    // by the same rule as the rows below, so that the workers start on a
    // directory as soon as its parent is listed.
    poolOptions.descend = options.crossMounts ? Descend::kEverything : Descend::kSameFileSystem;
    DirPool pool(poolOptions);

    // Directories not listed: mount points of other file systems. Indexed by row.
    std::vector<bool> listed{true};
    std::vector<std::string> paths{WithSeparator(root)};
    pool.Submit(paths[0], 0);

    ScanCounts counts;
    DirResult result;
    std::vector<FileEntry> entries;
    std::string names;  // recased names, on file systems that ignore case
    std::string name;
    std::vector<std::string_view> fileNames;
    std::vector<int32_t> sizes;
    std::vector<int32_t> dates;

    // Rows are added in growing blocks and the surplus cut at the end: a
    // stored view renumbers its nested tables on every resize.
    int32_t rows = 1;
    auto finish = [&] {
        dirs.SetSize(rows);
        if (options.totals != nullptr) *options.totals = counts;
    };
    for (int32_t i = 0; i < rows; ++i) {
        if (progress != nullptr && !progress->Report(paths[i], counts)) {
            pool.Abort();
            finish();
            return false;
        }
        ++counts.directories;
        if (!listed[i]) continue;
        if (!pool.Next(result)) break;  // only after an abort
        const DirListing& listing = result.listing;

        entries.clear();
        names.clear();
        for (const DirEntry& entry : listing.entries) {
            std::string_view entryName = listing.Name(entry);
            if (entryName.empty() || entryName == "." || entryName == "..") continue;
            if (recase) {
                name.assign(entryName);
                RecaseAllCapitals(name);
                entryName = name;
            }
            if (entry.IsDirectory()) {
                const int32_t row = rows++;
                if (row >= dirs.GetSize()) dirs.SetSize(std::max(2 * row, 64));
                p.name(dirs[row]).SetString(entryName);
                p.parent(dirs[row]).SetInt(i);
                const bool enter = ShouldDescend(entry, poolOptions.descend);
                listed.push_back(enter);
                std::string path;
                path.reserve(paths[i].size() + entryName.size() + 1);
                path.append(paths[i]).append(entryName).push_back('/');
                paths.push_back(std::move(path));
                continue;
            }
            FileEntry file;
            file.name = entryName;
            if (recase) {
                // Kept by offset until the arena stops growing.
                file.name = std::string_view(nullptr, 0);
                file.nameOffset = static_cast<uint32_t>(names.size());
                names += entryName;
            }
            file.nameLength = static_cast<uint32_t>(entryName.size());
            file.size = static_cast<int32_t>(static_cast<uint32_t>(entry.size));
            file.size2g = static_cast<int32_t>(entry.size >> 31);
            file.date = static_cast<int32_t>(entry.extra);  // the DOS date, made by prepare
            file.order = static_cast<uint32_t>(entries.size());
            entries.push_back(file);
            ++counts.files;
            counts.bytes += entry.size;
        }
        if (entries.empty()) continue;
        if (recase) {
            for (FileEntry& e : entries)
                e.name = std::string_view(names.data() + e.nameOffset, e.nameLength);
        }

        // The engine's order on "name": the name ignoring letter case, ties
        // on the other properties in their order, then listing order. The
        // listing comes sorted on the name already (equal names in listing
        // order), so only runs of equal names need the other keys.
        auto tieBreak = [](const FileEntry& a, const FileEntry& b) {
            if (a.size != b.size) return a.size < b.size;
            if (a.date != b.date) return a.date < b.date;
            if (a.size2g != b.size2g) return a.size2g < b.size2g;
            return a.order < b.order;
        };
        for (std::size_t run = 0; run < entries.size();) {
            std::size_t end = run + 1;
            while (end < entries.size() && CompareNoCase(entries[run].name, entries[end].name) == 0)
                ++end;
            if (end - run > 1) std::sort(entries.begin() + run, entries.begin() + end, tieBreak);
            run = end;
        }
        View files = stored ? p.files(dirs[i]).GetView() : View();
        const int32_t count = static_cast<int32_t>(entries.size());
        files.SetSize(count, 100);
        fileNames.resize(entries.size());
        sizes.resize(entries.size());
        dates.resize(entries.size());
        for (int32_t f = 0; f < count; ++f) {
            fileNames[f] = entries[f].name;
            sizes[f] = entries[f].size;
            dates[f] = entries[f].date;
        }
        // Whole columns at once: the same bytes as row by row.
        files.SetStrings(p.name, fileNames.data(), count);
        files.SetInts(p.size, sizes.data(), count);
        files.SetInts(p.date, dates.data(), count);
        bool large = false;
        for (int32_t f = 0; f < count; ++f) {
            if (entries[f].size2g == 0) continue;
            large = true;
            if (stored)
                largeFiles->push_back({i, f, entries[f].size2g});
            else
                p.size2g(files[f]).SetInt(entries[f].size2g);
        }
        if (stored && large) {
            for (int32_t f = 0; f < count; ++f) sizes[f] = entries[f].size2g;
            files.SetInts(p.size2g, sizes.data(), count);
        }
        if (!stored) p.files(dirs[i]).SetView(files);
    }
    finish();
    return true;
}

View ScanTree(const std::string& root, ScanProgress* progress, const ScanOptions& options) {
    View dirs;
    if (!ScanTreeInto(dirs, root, progress, options, nullptr)) return View();
    return dirs;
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
