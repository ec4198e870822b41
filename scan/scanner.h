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
// Threads: directories are listed ahead of the walk by a small pool of
// worker threads that touch no engine object; every view is built on the
// calling thread. ScanProgress::Report runs on the calling thread, once per
// directory, before that directory's results are taken.
//
// Errors: a directory that vanished or cannot be read is recorded with no
// files and no subdirectories; a root that does not exist gives the root
// row alone. Nothing is thrown for file-system errors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace ravlin {

// Running totals of a scan, as the progress display shows them.
struct ScanCounts {
    uint64_t directories = 0;
    uint64_t files = 0;
    uint64_t bytes = 0;
};

// What a scan reports to, once per directory.
class ScanProgress {
  public:
    virtual ~ScanProgress() = default;
    // path: the full path of the directory about to be taken (with its
    // trailing separator); counts: the totals so far. Returns true to go on,
    // false to stop the scan.
    virtual bool Report(const std::string& path, const ScanCounts& counts) = 0;
};

struct ScanOptions {
    int threads = 1;               // 1 lists inline on the calling thread
    bool crossMounts = false;      // descend into file systems mounted inside the tree
    ScanCounts* totals = nullptr;  // when set, receives the totals of a completed scan
};

// Scans root (an absolute, normalised path such as "/media/usb0" or "/")
// into a new "dirs" view. When progress asks to stop, returns a new, empty
// view (no rows at all): the caller keeps whatever catalog it had.
View ScanTree(const std::string& root, ScanProgress* progress, const ScanOptions& options = {});

// A file of 2 GiB or more met by ScanTreeInto: its "dirs" row, its row in
// that directory's files, and its "size2g".
struct LargeFile {
    int32_t dir;
    int32_t file;
    int32_t size2g;
};

// The scan of ScanTree written straight into dirs, an empty view stored in
// a catalog being written with the structure kScanDirsDescription, whose
// nested files are filled in place (no copy in memory first). That
// structure has every property a scan can give, "size2g" included; the
// files of 2 GiB or more are also listed in *largeFiles, so that the caller
// can drop what the tree did not need. Returns false when progress asked to
// stop (dirs then holds a partial tree, to be thrown away).
inline constexpr const char* kScanDirsDescription =
    "dirs[name:S,parent:I,files[name:S,size:I,date:I,size2g:I]]";
bool ScanTreeInto(View& dirs, const std::string& root, ScanProgress* progress,
                  const ScanOptions& options, std::vector<LargeFile>* largeFiles);

// The eight-row "info" view for the volume that holds root. A root that is
// not an absolute path (a DOS form) gives zeros and empty texts, except the
// volume root text in row 0.
View ReadVolumeInfo(const std::string& root);

// How names are stored from a file system that ignores letter case: a name
// without a lower-case letter keeps its first character and has the rest
// lowered (README -> Readme, AUTOEXEC.BAT -> Autoexec.bat); any other name
// stays as it is. Only ASCII letters change, so UTF-8 stays intact.
void RecaseAllCapitals(std::string& name);

// The default number of scanning threads: min(8, available cores).
int DefaultScanThreads();

}  // namespace ravlin
