// The disk scanner: turns a directory tree into the two views of a catalog,
// "dirs" (one row per directory, breadth-first, each with its files sorted
// on "name") and "info" (eight rows of volume facts).
//
// The walk does not follow symbolic links (a link is catalogued as a file
// with the link's own size) and, unless asked to, does not descend into
// another file system mounted inside the tree: such a mount point is
// recorded as a directory with no contents. Subdirectories are appended in
// name order (CompareNoCase), so the same tree gives the same catalog bytes
// whatever the number of threads. Names are stored as the bytes the file
// system returns; all-capital names are recased (README -> Readme) only on
// file systems that ignore letter case. A file of 2 GiB or more keeps the
// low 32 bits of its size in "size" and the bits from 31 up in "size2g".
//
// Every directory is opened relative to its parent's open handle, by name
// and never through a symbolic link, and checked to be the directory its
// parent's listing showed (platform/posix/dirpool.h): nothing outside the
// tree can be reached by swapping a directory for a link while it is
// scanned, and no path length limits the depth.
//
// Threads: directories are listed ahead of the walk by a pool of worker
// threads that touch no engine object; every view is built, and every sink
// called, on the calling thread. ScanProgress::Report runs on the calling
// thread, once per directory, before that directory's listing is stored.
//
// Errors: a directory that vanished or cannot be read is recorded with no
// files and no subdirectories, and an entry that cannot be examined with
// size and date 0; both are counted (ScanCounts::unreadable) and listed
// (ScanOptions::problems). A root that does not exist gives the root row
// alone. Nothing is thrown for file-system errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "scan/scan_sink.h"

namespace ravlin {

// Running totals of a scan, as the progress display shows them.
struct ScanCounts {
    uint64_t directories = 0;
    uint64_t files = 0;
    uint64_t bytes = 0;
    // Directories that could not be listed (refused, failed, or replaced
    // while the scan ran) and entries that could not be examined. A
    // directory that vanished is not counted: it is simply gone.
    uint64_t unreadable = 0;
};

// Something the scan could not read: the full path and the errno (or
// kDirectoryReplaced, platform/posix/dirlist.h).
struct ScanProblem {
    std::string path;
    int error = 0;
};

// What a scan reports to, once per directory.
class ScanProgress {
  public:
    virtual ~ScanProgress() = default;
    // path: the full path of the directory whose listing is about to be
    // stored (with its trailing separator); counts: the totals so far.
    // Returns true to go on, false to stop the scan.
    virtual bool Report(const std::string& path, const ScanCounts& counts) = 0;
};

struct ScanOptions {
    int threads = 1;               // 1 lists inline on the calling thread
    bool crossMounts = false;      // descend into file systems mounted inside the tree
    ScanCounts* totals = nullptr;  // when set, receives the totals of the scan
    // When set, receives what could not be read, in walk order: the first
    // maxProblems of them (the count in the totals has them all).
    std::vector<ScanProblem>* problems = nullptr;
    std::size_t maxProblems = SIZE_MAX;
};

// Scans root (an absolute, normalised path such as "/media/usb0" or "/")
// into a new "dirs" view. When progress asks to stop, returns a new, empty
// view (no rows at all): the caller keeps whatever catalog it had.
View ScanTree(const std::string& root, ScanProgress* progress, const ScanOptions& options = {});

// The walk of ScanTree, handing every directory to sink in walk order
// (scan/scan_sink.h). Returns false when progress asked to stop: the sink
// then holds part of the tree, to be thrown away.
bool ScanTreeInto(const std::string& root, ScanProgress* progress, const ScanOptions& options,
                  ScanSink& sink);

// The eight-row "info" view for the volume that holds root. A root that is
// not an absolute path (a DOS form) gives zeros and empty texts, except the
// volume root text in row 0.
View ReadVolumeInfo(const std::string& root);

// How names are stored from a file system that ignores letter case: a name
// without a lower-case letter keeps its first character and has the rest
// lowered (README -> Readme, AUTOEXEC.BAT -> Autoexec.bat); any other name
// stays as it is. Only ASCII letters change, so UTF-8 stays intact.
void RecaseAllCapitals(std::string& name);

// The default number of scanning threads: the cores this process may run
// on, at most 16.
int DefaultScanThreads();

}  // namespace ravlin
