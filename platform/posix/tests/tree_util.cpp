#include "platform/posix/tests/tree_util.h"

#include <fcntl.h>
#include <ftw.h>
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

int RemoveOne(const char* path, const struct stat*, int kind, struct FTW*) {
    if (kind == FTW_DP) {
        rmdir(path);
    } else {
        unlink(path);
    }
    return 0;
}

}  // namespace

TempTree::TempTree() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ravlin-dirlist-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Fail(pattern);
    root_ = pattern;
}

TempTree::~TempTree() {
    // Restore search rights that a test may have taken away, then remove
    // depth first; FTW_MOUNT keeps the removal on this file system.
    nftw(
        root_.c_str(),
        [](const char* path, const struct stat* st, int kind, struct FTW*) {
            if (kind == FTW_D || kind == FTW_DNR) chmod(path, (st->st_mode & 07777) | 0700);
            return 0;
        },
        16, FTW_PHYS | FTW_MOUNT);
    nftw(root_.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

void TempTree::Dir(const std::string& relative) const {
    if (mkdir(Path(relative).c_str(), 0755) != 0) Fail(Path(relative));
}

void TempTree::File(const std::string& relative, uint64_t size, int64_t lastWrite) const {
    std::string path = Path(relative);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) Fail(path);
    if (size != 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) Fail(path);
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
    umount2(path.c_str(), MNT_DETACH);
}

}  // namespace ravlin::treetest
