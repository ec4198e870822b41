// Writing a file so that nothing is lost on a failure and nobody is let in
// through a symbolic link.
//
// FileReplacement writes the new contents of a file into a temporary file
// beside it (".ravlin-XXXXXXXX.tmp": hidden, and short, so that it fits
// wherever the file's own name fits), syncs it, renames it over the file
// and syncs the directory. Until the rename the old file is untouched; a
// replacement given up (or destroyed before Commit) removes its temporary
// file. The temporary file has the mode the old file had, or the one the
// umask gives a new file, and carries an open-file-description lock from
// its creation until it is renamed: a temporary file that nobody holds a
// lock on was left by a process that died, and every replacement removes
// those of its directory first (RemoveAbandonedTemporaries).
//
// Where a path leads (ResolveWriteTarget): a symbolic link is followed only
// when every link on the way and the final target belong to the running
// user or to root; otherwise, and for a link that dangles or loops, the
// write is refused and the message names the path as given. A character
// device or a named pipe (-o /dev/stdout) is written in place, since there
// is nothing to replace; a block device, a directory or a socket is
// refused.
//
// Errors are raised as FileException naming the path as the caller gave it
// (never the temporary file). Single-threaded per object; separate objects
// may be used on separate threads.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace ravlin {

// Where a write to a path lands once its symbolic links are followed.
struct WriteTarget {
    enum class Kind {
        newFile,      // nothing there yet: a new file is created
        regularFile,  // an existing file, replaced as a whole
        inPlace,      // a character device or a named pipe, written into
    };
    Kind kind = Kind::newFile;
    // The name that is created or replaced: the path itself, or the target
    // of its last link (for inPlace: the path itself, which the system
    // resolves when it is opened).
    std::string path;
    // The permission bits of an existing file.
    mode_t mode = 0;
};

// Follows the symbolic links of path as described above. Raises
// FileException (naming path) when the write must not happen there.
WriteTarget ResolveWriteTarget(const std::string& path);

// Opens path for reading and writing as a file that is updated in place
// (the catalog index): links are followed as ResolveWriteTarget allows,
// the final name is opened without following a link put there since, and a
// file is created (with its directory synced) only when none is there. Sets
// *created accordingly. Raises FileException naming path; a character
// device or a named pipe is refused.
int OpenForUpdate(const std::string& path, bool* created);

// Whether name has the form of a replacement's temporary file.
bool IsReplacementTemporaryName(std::string_view name);

// Removes the temporary files of replacements in directory that no process
// holds a lock on (left by a process that was killed), without waiting for
// a lock. Files of other users that cannot be opened for writing, and every
// file on a file system without locks, are left alone. Never raises.
void RemoveAbandonedTemporaries(const std::string& directory);

// Replaces the file at path (as FileReplacement does) with what write puts
// into a stream over the new file; write returns false with errno set when
// a write failed. Raises FileException naming path; after a failure the old
// file is as it was.
void ReplaceFileWith(const std::string& path, const std::function<bool(std::FILE*)>& write);

class FileReplacement {
  public:
    // Prepares the replacement of path: resolves it, removes abandoned
    // temporary files beside the target and creates the locked temporary
    // file (or, in place, opens the device). Raises FileException.
    explicit FileReplacement(const std::string& path);
    // Without Commit: removes the temporary file; the target is untouched.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Where the new contents go: the temporary file, or the device itself.
    int Descriptor() const { return descriptor_; }
    // The temporary file's path; empty when writing in place.
    const std::string& TemporaryPath() const { return temporary_; }
    // The path as the caller gave it, which every error names.
    const std::string& Path() const { return path_; }
    bool WritesInPlace() const { return temporary_.empty(); }

    // Syncs the temporary file, renames it over the target and syncs the
    // directory (in place: only closes). Raises FileException; the target
    // is then as it was. With mayReplace false the new file only takes a
    // free name: a file that another process put there meanwhile stays,
    // and Commit raises FileException (EEXIST).
    void Commit(bool mayReplace = true);

  private:
    std::string path_;
    std::string target_;
    std::string temporary_;
    int descriptor_ = -1;
    bool locked_ = false;
    bool committed_ = false;
};

}  // namespace ravlin
