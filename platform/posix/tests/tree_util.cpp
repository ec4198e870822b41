/*
 * Makes the entries of a temporary tree with plain system calls, and mounts or detaches a tmpfs.
 * The functions that build entries throw with the path and the errno text at the first error,
 * while a failed mount is only reported as false, so a caller can do without it.
 */
#include "platform/posix/tests/tree_util.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ravlin::treetest {

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

void TempTree::Dir(const std::string& relative) const {
    if (mkdir(Path(relative).c_str(), 0755) != 0) Fail(Path(relative));
}

void TempTree::File(const std::string& relative, uint64_t size, int64_t lastWrite) const {
    std::string path = Path(relative);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) Fail(path);
    if (size != 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) Fail(path);
    // Zero means the time is not set, so such a file keeps its time of creation.
    if (lastWrite != 0) {
        struct timespec times[2] = {{lastWrite, 0}, {lastWrite, 0}};
        if (futimens(fd, times) != 0) Fail(path);
    }
    close(fd);
}

void TempTree::Link(const std::string& relative, const std::string& target) const {
    if (symlink(target.c_str(), Path(relative).c_str()) != 0) Fail(Path(relative));
}

bool MountTmpfs(const std::string& path) {
    return mount("ravlin-test", path.c_str(), "tmpfs", 0, "size=1m") == 0;
}

Unmount::~Unmount() {
    // MNT_DETACH takes the mount out of the tree at once, even while something in it is still
    // open.
    umount2(path.c_str(), MNT_DETACH);
}

}  // namespace ravlin::treetest
