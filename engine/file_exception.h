// FileException: the one error the storage engine raises.
//
// Every failure of the file layer (a file that cannot be opened, a short
// read, a full disk, a lock held by another process, a file that was changed
// underneath an open storage) and every damaged file met by the loader is
// raised as a FileException. It carries a cause that callers can act on, the
// operating system's error number (errno; -1 when the failure did not come
// from a system call, 0 when none applies) and the name of the file, and its
// what() text names the file and says what went wrong, so a front end can
// show it as it stands.
//
// The engine never catches it; callers decide what to do.
#pragma once

#include <stdexcept>
#include <string>

namespace ravlin {

class FileException : public std::runtime_error {
  public:
    enum class Cause {
        generic,        // any failure without a more precise cause
        notFound,       // the file or a directory on its path does not exist
        accessDenied,   // permissions, a read-only file system, a directory
        endOfFile,      // fewer bytes in the file than were asked for
        diskFull,       // no space left, quota exceeded, or past the 4 GiB limit
        damaged,        // the file's contents break the layout's rules
        busy,           // another process holds a lock on the file
        changedOnDisk,  // the file was replaced or rewritten while open
    };

    // `detail` is an optional short explanation, such as what the loader found
    // wrong in a damaged file.
    FileException(Cause cause, int osError, std::string fileName, std::string detail = {});

    // The cause that fits an errno value from a failed system call.
    static Cause CauseOfErrno(int osError);

    // A FileException for a failed system call: the cause comes from errno.
    static FileException FromErrno(int osError, std::string fileName, std::string detail = {});

    Cause cause() const { return cause_; }
    int osError() const { return osError_; }
    const std::string& fileName() const { return fileName_; }
    const std::string& detail() const { return detail_; }

    // A short text for a cause, such as "file not found".
    static const char* CauseText(Cause cause);

  private:
    Cause cause_;
    int osError_;
    std::string fileName_;
    std::string detail_;
};

}  // namespace ravlin
