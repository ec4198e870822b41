// The catalog model: what a catalog file ("NAME.rvc") holds and how the
// browser reads it.
//
// A catalog has two top-level views. "dirs" holds one row per directory of
// the scanned tree, breadth-first: row 0 is the scan root (its "name" is the
// root path as recorded, such as "/media/usb0", "C:" or "C:\DOCS"), every
// other row holds one path component and the row index of its "parent",
// which is always smaller than its own. Each row's "files" view lists that
// directory's files ("name", "size", "date", and "size2g" for files of
// 2 GiB or more), stored sorted on "name". "info" holds eight rows of volume
// facts ("i", "s"): sectors per cluster and the volume root, bytes per
// sector and the label, free clusters and the file-system name, total
// clusters, drive type, serial, maximum name length, file-system flags.
//
// Catalogs live in the process's current directory, beside the index
// "ravlin.dat": both front ends change into the catalog directory first
// (cli/catalog_directory.h); the functions that take a directory also
// reach a catalog named by its path elsewhere. Everything here reads
// catalogs only; a catalog is replaced as a whole by a scan
// (scan/catalog_writer.h). Engine failures (a damaged or unreadable file)
// arrive as FileException and are passed on.
// Single-threaded, like the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace ravlin {

class Storage;

// The process-wide catalog properties, shared by the scanner, the browser
// and Find so that every catalog meets them on the same property ids.
struct CatalogProperties {
    StringProperty name{"name"};
    IntProperty parent{"parent"};
    IntProperty size{"size"};
    IntProperty size2g{"size2g"};  // bits 31 and up of a file's size; only on files of 2 GiB+
    IntProperty date{"date"};
    ViewProperty files{"files"};
};
const CatalogProperties& Props();

inline constexpr const char* kCatalogExtension = ".rvc";

// The catalog files of a directory: regular files whose name ends in ".rvc"
// in any letter case, no names starting with ".", sorted with CompareNoCase.
// Returns file names (with their extension as spelled on disk). A directory
// that cannot be read gives an empty list.
std::vector<std::string> ListCatalogFiles(const std::string& directory = ".");

// The file that holds the catalog called baseName, found as DOS find-first
// would: baseName + ".rvc" when that regular file exists, otherwise the
// first of ListCatalogFiles() whose base name baseName matches exactly in
// a form it is shown in (MatchTypedName: "CAFÉ" for the Windows-1252 name
// CAF\xC9), otherwise the first equal to it ignoring letter case
// (catalogs copied from FAT media are named like "DISK1.RVC"). Returns the
// file name as it is on disk, or nothing.
std::optional<std::string> FindCatalogFile(const std::string& baseName,
                                           const std::string& directory = ".");

// The file name without its last four characters (".rvc").
std::string CatalogBaseName(const std::string& fileName);

// The summary of one catalog as the catalog list shows it; in the index's
// "cats" row, "date" = fileDate * 65536 + fileTime.
struct CatalogStamp {
    uint16_t fileDate = 0;  // DOS date of the catalog file's last write
    uint16_t fileTime = 0;  // DOS time of the catalog file's last write
    uint32_t freeKilobytes = 0;
    uint32_t sizeKilobytes = 0;  // 0 when not shown (not a whole volume, CD without geometry)
};

// The last-write stamp of the catalog file called name (found as
// FindCatalogFile does), with name rewritten to the base name as the file
// system spells it and the file name in *fileName. False when there is none.
bool ReadCatalogFileStamp(std::string& name, uint16_t* fileDate, uint16_t* fileTime,
                          const std::string& directory = ".", std::string* fileName = nullptr);

// Brings a stamp up to date with the catalog file baseName + ".rvc".
// Returns the empty text when no such file exists (name and stamp stay as
// they were) or when the stamp was already current (a file stamp of 0, a
// file dated outside 1980 to 2107, is never current); otherwise the file's
// date and time for display (FormatDate + two blanks + FormatTime). name is
// rewritten to the base name as the file system spells it. With a stamp
// that is not current, the catalog is opened read-only to compute its disk
// size and free space (kilobytes above 2^32-1 are held as 2^32-1).
std::string StampCatalog(std::string& name, CatalogStamp* stamp,
                         const std::string& directory = ".");

// Disk size and free space in kilobytes from a catalog's "info" and "dirs",
// in 64 bits: the figures StampCatalog stores, before they are clamped.
struct VolumeKilobytes {
    uint64_t freeKilobytes = 0;
    uint64_t sizeKilobytes = 0;
};
VolumeKilobytes ComputeVolumeKilobytes(const View& info, const View& dirs);

// Whether a catalog covers a whole volume: its root is a DOS drive (one
// character and a colon), or a Linux path equal to the volume root in
// "info" row 0, both compared without a trailing "/".
bool CoversWholeVolume(const View& dirs, const View& info);

// The separator of a catalog's paths: "/" when the root starts with "/", a
// backslash for all other roots (catalogs written on Windows: C:,
// \\server\share).
char PathSeparator(const View& dirs);

// The full path of "dirs" row d: the names from row 0 down to d, each
// followed by the separator. Roots starting with "/" use "/", all others
// (C:, \\server\share) use "\"; a name that already ends with the
// separator (the root "/") gets no second one.
std::string DirectoryPath(const View& dirs, int32_t d);

// The full size of a row of a "files" view: size2g * 2^31 +
// (size & 0x7FFFFFFF) when "size2g" is set, otherwise "size" read as
// unsigned 32 bits (every catalog written on Windows).
uint64_t FullFileSize(const Row& file);
// The same from the two stored values.
uint64_t FullFileSize(int32_t size, int32_t size2g);

// What orders files whose names are equal ignoring letter case, in the
// display order on "name" (the engine's order when sorting on the name):
// the other properties in their stored order, then the stored position.
struct FileTieKey {
    int32_t size = 0;
    int32_t date = 0;
    int32_t size2g = 0;
    uint32_t position = 0;
};
inline bool BeforeAmongEqualNames(const FileTieKey& a, const FileTieKey& b) {
    if (a.size != b.size) return a.size < b.size;
    if (a.date != b.date) return a.date < b.date;
    if (a.size2g != b.size2g) return a.size2g < b.size2g;
    return a.position < b.position;
}

// The order in which a directory's files are displayed.
enum class SortKey { Name, Size, Date };
const char* SortKeyName(SortKey key);  // "name", "size", "date"

// A directory's files in display order: sorted on the key, descending when
// reversed (ties by the other properties, ascending). Size sorts on the key
// pair ("size2g", "size") so files of 2 GiB and more order by true size.
View FilesInDisplayOrder(const View& files, SortKey key, bool reversed);

// Per-directory subtree totals, indexed by "dirs" row.
struct DirTotals {
    std::vector<uint32_t> subdirCount;  // directories below, any depth
    std::vector<uint32_t> fileCount;    // files in the directory and below
    std::vector<uint16_t> newestDate;   // newest file date below (0 = none)
    std::vector<uint64_t> kilobytes;    // per directory: file bytes rounded up to KB, summed
    std::vector<uint64_t> bytes;        // file bytes in the directory and below, exact
};
// One backward pass over "dirs" (children follow their parents).
DirTotals ComputeDirTotals(const View& dirs);

// The children of every directory, each list sorted by "name" with
// CompareNoCase (equal names keep row order). Row 0 is never a child.
class DirectoryTree {
  public:
    DirectoryTree() = default;
    explicit DirectoryTree(const View& dirs);
    // The "dirs" rows directly inside d, in name order; valid while the
    // tree lives.
    std::span<const int32_t> ChildDirectories(int32_t d) const;
    int32_t Parent(int32_t d) const { return parents_[d]; }
    int32_t Size() const { return static_cast<int32_t>(parents_.size()); }

  private:
    std::vector<int32_t> parents_;
    std::vector<int32_t>
        childStart_;  // children of d: children_[childStart_[d] .. childStart_[d+1])
    std::vector<int32_t> children_;
};

// The two views of a catalog file, and what keeps them readable: the
// read-only storage they come from (none for views built in memory).
struct CatalogViews {
    std::shared_ptr<Storage> storage;
    View dirs;
    View info;
};

// Opens the catalog file at path read-only and takes its views by name
// (never by a fixed description, which would restructure them). Throws
// FileException when the file cannot be opened or is damaged; a file whose
// structure has no "dirs" view (an empty file, one without the engine's
// mark, any other engine file) is damaged, never an empty catalog.
CatalogViews ReadCatalogViews(const std::string& path);

// How Find and the model open catalog files; ReadCatalogViews by default.
using CatalogOpener = std::function<CatalogViews(const std::string& path)>;

// A catalog opened read-only for browsing: its "dirs" and "info" views,
// totals, directory tree and root label. Throws FileException when the
// file cannot be opened or is damaged.
class OpenCatalog {
  public:
    // fileName: a catalog file name with ".rvc", as listed.
    explicit OpenCatalog(const std::string& fileName, const std::string& directory = ".");
    // A catalog whose views are already at hand (a scan result, a test).
    OpenCatalog(const std::string& fileName, CatalogViews views,
                const std::string& directory = ".");
    ~OpenCatalog();
    OpenCatalog(const OpenCatalog&) = delete;
    OpenCatalog& operator=(const OpenCatalog&) = delete;

    const std::string& FileName() const { return fileName_; }
    const View& Dirs() const { return dirs_; }
    const View& Info() const { return info_; }
    const DirTotals& Totals() const { return totals_; }
    const DirectoryTree& Tree() const { return tree_; }
    std::span<const int32_t> ChildDirectories(int32_t d) const { return tree_.ChildDirectories(d); }
    std::string DirectoryPath(int32_t d) const { return ravlin::DirectoryPath(dirs_, d); }
    // The label of the directory list's root item: "[" + volume label + "]"
    // for a whole-volume catalog whose volume has a label, else "(root)".
    const std::string& RootLabel() const { return rootLabel_; }
    // The volume label in brackets for any catalog whose volume had one
    // (empty otherwise); the window title shows it.
    const std::string& TitleLabel() const { return titleLabel_; }
    // The window title for this catalog, for example
    // "Ravlin - DISK1 - C: [DATA]", with the name as the file system spells it.
    std::string Title() const;

  private:
    std::string fileName_;
    std::string directory_;
    void Build();

    std::shared_ptr<Storage> storage_;
    View dirs_;
    View info_;
    DirTotals totals_;
    DirectoryTree tree_;
    std::string rootLabel_;
    std::string titleLabel_;
};

}  // namespace ravlin
