// The file mark of storage files. See file_mark.h.
#include "catalog/file_mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ravlin {

FileMark ReadFileMark(int descriptor) {
    char mark[2] = {};
    ssize_t got;
    do {
        got = ::pread(descriptor, mark, sizeof mark, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return FileMark::unreadable;
    if (got == 0) return FileMark::empty;
    // A one-byte file fails the length test first and counts as absent, even if that byte is 'J'
    // or 'L'.
    if (got == 2 && ((mark[0] == 'J' && mark[1] == 'L') || (mark[0] == 'L' && mark[1] == 'J')))
        return FileMark::present;
    return FileMark::absent;
}

bool HoldsStorageFile(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // The order matters: the type is tested before reading, so bytes are never taken from a pipe
    // or device.
    const bool holds =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadFileMark(fd) == FileMark::present;
    ::close(fd);
    return holds;
}

}  // namespace ravlin
