// Writing a scanned catalog so that no crash and no failed scan can lose
// the catalog it replaces.
//
// ReplaceCatalog and ScanToCatalog write the new catalog through the safe
// replacement of platform/posix/file_replacement.h: into a hidden temporary
// file beside the old one (no catalog list shows it), synced, renamed over
// the old name, the directory synced. Until the rename the old catalog is
// untouched; after it the new one is complete on disk. A catalog that is a
// symbolic link stays one (the file it points to is replaced) only when the
// link and its target belong to the running user or to root. Errors name
// the catalog, never the temporary file.
//
// CheckReplacement decides whether a scan result may replace an existing
// catalog at all: a scan of a root that is missing or not a directory, or,
// for a rescan of the recorded root, of a whole-volume catalog whose medium
// is no longer mounted or whose volume serial differs, would replace a good
// catalog with a catalog of nothing. Single-threaded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "scan/ncdu_reader.h"
#include "scan/scanner.h"

namespace ravlin {

// Stores dirs and info as the catalog fileName (with ".rvc") in directory,
// replacing any existing file of that name only once the new one is safely
// written. Throws FileException on failure (the old file is then untouched
// and the temporary file removed).
void ReplaceCatalog(const std::string& fileName, const View& dirs, const View& info,
                    const std::string& directory = ".");

// Scans root (as ScanTree does) straight into a new catalog file that then
// replaces fileName as ReplaceCatalog does, without building the tree in
// memory: each directory's files are written as soon as it is listed
// (scan/catalog_stream.h). *info receives the "info" view stored. Returns
// false when progress asked to stop: the new file is removed and the old
// catalog stays. The command line and the scan dialog both write through it.
// beforeSaving, when given, runs once the walk is complete, before the
// last part of the file is written and the old catalog replaced.
bool ScanToCatalog(const std::string& fileName, const std::string& root, ScanProgress* progress,
                   const ScanOptions& options, View* info, const std::string& directory = ".",
                   const std::function<void()>& beforeSaving = {});

// Reads ncdu's export from source (scan/ncdu_reader.h) straight into a new
// catalog file that then replaces fileName as ReplaceCatalog does
// (scan/ncdu_import.h). The volume facts are unknown: *info receives the
// eight-row "info" view of zeros and empty texts that is stored; *counts
// (when given) the directories, files and bytes read. Returns false when
// progress asked to stop. A damaged export raises NcduError, a failed
// write FileException; in every case but success the old catalog stays
// and the new file is removed. With mayReplace false the import only makes
// a new catalog: one that another process wrote under that name while the
// export was read stays, and FileException (EEXIST) is raised.
bool ImportNcduToCatalog(const std::string& fileName, ByteSource& source, ScanProgress* progress,
                         ScanCounts* counts, View* info, const std::string& directory = ".",
                         bool mayReplace = true);

// The "info" view of a catalog whose volume is not known: eight rows, each
// "i" 0 and "s" empty.
View EmptyVolumeInfo();

// The reason a scan of root must not replace the catalog file existingFile
// (empty for a new catalog: then only the root itself is checked), or
// nothing when it may. The volume checks apply only when root is the root
// recorded in the existing catalog.
std::optional<std::string> CheckReplacement(const std::string& root,
                                            const std::string& existingFile,
                                            const std::string& directory = ".");

// What the replacement check needs of an existing catalog: its root (row 0
// of "dirs"), whether it covers a whole volume, and the volume serial it
// recorded (0 when none). A caller that has just read or written the
// catalog keeps it, so that the check need not read the file again.
struct CatalogRecord {
    std::string root;
    bool wholeVolume = false;
    uint32_t serial = 0;
};
CatalogRecord RecordOf(const View& dirs, const View& info);
// The record of the catalog file at path, or nothing when it cannot be read
// (a damaged catalog has nothing to keep).
std::optional<CatalogRecord> ReadCatalogRecord(const std::string& path);
// CheckReplacement against a record (nullptr for a new catalog, or one that
// cannot be read).
std::optional<std::string> CheckReplacement(const std::string& root, const CatalogRecord* existing);

}  // namespace ravlin
