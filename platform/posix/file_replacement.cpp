// Safe replacement of a file. See file_replacement.h.
#include "platform/posix/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "engine/engine.h"
#include "text/path.h"

namespace ravlin {

namespace {

// Writes new content under a random temporary name in the target's directory and renames it into
// place, so a reader of the path finds the old file or the whole new one. ResolveWriteTarget first
// follows symbolic links by hand and tells a new file, a regular file and a device or pipe apart;
// the last is written directly, without a temporary. A FileReplacement holds a lock on its
// temporary where the file system has locks, which is how RemoveAbandonedTemporaries tells a
// running writer's file from a leftover. OpenForUpdate shares the link rules but opens the file
// itself.
constexpr std::string_view kTemporaryPrefix = ".ravlin-";
constexpr std::string_view kTemporarySuffix = ".tmp";
// Names are made and recognized by the same length: 8 + 8 + 4 gives 20 characters, as in
// .ravlin-aB3dE6gH.tmp. After a change here, leftovers of the old form are no longer recognized.
constexpr std::size_t kTemporaryRandomLength = 8;
constexpr std::string_view kTemporaryAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The system's own limit on links followed for one path.
constexpr int kMostLinks = 40;

// Compares with the effective user id, not the real one, because files this process creates belong
// to the effective user.
bool Trusted(uid_t owner) {
    return owner == ::geteuid() || owner == 0;
}

// The directory part of path ("" for a bare name, "/" for a name in "/").
std::string DirectoryPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string InDirectory(const std::string& directory, std::string_view name) {
    return JoinPath(directory, name);
}

// Returns the link's text as stored, which may be relative to the link's own directory. An
// exception carries shown, the path the caller was asked for, rather than the link reached on the
// way.
std::string ReadLink(const std::string& path, const std::string& shown) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
        if (n < 0)
            throw FileException::FromErrno(errno, shown, "cannot read the symbolic link " + path);
        // readlink cuts a long text without an error and adds no terminator, so a full buffer may
        // hold only a part. A text of exactly 256 bytes is therefore read again with room for 512.
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

FileException Refusal(const std::string& path, std::string detail) {
    return FileException(FileException::Cause::accessDenied, 0, path, std::move(detail));
}

std::string Owner(uid_t owner) {
    return "owned by another user (uid " + std::to_string(owner) + ")";
}

// Whether a lock could be taken: false when another open file description
// holds one. A file system without locks counts as locked by nobody and
// sets *unsupported.
bool TryLock(int descriptor, short type, bool* unsupported) {
    // An open file description lock is shared by duplicated descriptors but conflicts with a
    // separate open of the same file, even within this process. Start 0 and length 0 cover the
    // whole file however it grows, and l_pid must be 0 for this kind of lock.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0;
    // The call does not wait for another holder. Locking again through the same description
    // changes the type of the lock already held, which Commit relies on.
    while (::fcntl(descriptor, F_OFD_SETLK, &lock) != 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) {
            *unsupported = true;
            return true;
        }
        return false;
    }
    return true;
}

// An inode number is unique only within one file system, so the device has to match too.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string RandomTemporaryName() {
    // One generator per thread, seeded once, needs no lock. Names may still collide; the exclusive
    // open in the constructor detects that.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kTemporaryAlphabet.size() - 1);
    std::string name(kTemporaryPrefix);
    for (std::size_t i = 0; i < kTemporaryRandomLength; ++i)
        name += kTemporaryAlphabet[pick(generator)];
    name += kTemporarySuffix;
    return name;
}

}  // namespace

// Each turn looks at current without following it and, if it is a link, replaces current with the
// link's target. Errors name the path as given. The result describes one moment only, so callers
// check again once they have a descriptor.
WriteTarget ResolveWriteTarget(const std::string& path) {
    std::string current = path;
    struct stat st {};
    bool throughLink = false;
    for (int hops = 0;; ++hops) {
        if (::lstat(current.c_str(), &st) != 0) {
            const int error = errno;
            if (error == ENAMETOOLONG)
                throw FileException::FromErrno(error, path,
                                               "the name is longer than the file system takes");
            if (error != ENOENT && error != ENOTDIR)
                throw FileException::FromErrno(error, path, "cannot look up where it leads");
            // A missing parent directory also ends here as a new file; the later open reports it.
            if (!throughLink) return WriteTarget{WriteTarget::Kind::newFile, path, 0};
            // The system's own links (/dev/stdout into /proc) may lead to
            // objects without a name, such as a pipe: ask the system.
            struct stat followed {};
            if (::stat(path.c_str(), &followed) == 0 &&
                (S_ISCHR(followed.st_mode) || S_ISFIFO(followed.st_mode))) {
                if (!Trusted(followed.st_uid))
                    throw Refusal(path, "it leads to a device " + Owner(followed.st_uid) +
                                            ", so it is not followed");
                return WriteTarget{WriteTarget::Kind::inPlace, path, 0};
            }
            throw FileException(FileException::Cause::notFound, 0, path,
                                "it is a symbolic link to " + current + ", which does not exist");
        }
        if (!S_ISLNK(st.st_mode)) break;
        // At hops 40, forty links have been followed, so a further link is refused while a file or
        // a missing name at that point is still accepted.
        if (hops == kMostLinks)
            throw FileException(FileException::Cause::generic, ELOOP, path,
                                "its symbolic links loop");
        if (!Trusted(st.st_uid)) {
            if (!throughLink)
                throw Refusal(
                    path, "it is a symbolic link " + Owner(st.st_uid) + ", so it is not followed");
            throw Refusal(path, "it leads through the symbolic link " + current + " " +
                                    Owner(st.st_uid) + ", so it is not followed");
        }
        std::string next = ReadLink(current, path);
        // A relative text counts from the directory that holds the link, not from the working
        // directory: the text b.txt in the link dir/a leads to b.txt in dir.
        if (next.empty() || next[0] != '/') next = InDirectory(DirectoryPart(current), next);
        current = std::move(next);
        throughLink = true;
    }
    // The owner of the final object matters only when a link led to it; a file named directly may
    // belong to anyone.
    if (throughLink && !Trusted(st.st_uid))
        throw Refusal(path, "it is a symbolic link to " + current + ", which is " +
                                Owner(st.st_uid) + ", so it is not followed");
    // The resolved name is returned, so that the rename replaces the file and leaves the links to
    // it in place. The mask keeps the permission, set-id and sticky bits.
    if (S_ISREG(st.st_mode))
        return WriteTarget{WriteTarget::Kind::regularFile, current, st.st_mode & 07777};
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))
        return WriteTarget{WriteTarget::Kind::inPlace, path, 0};
    if (S_ISDIR(st.st_mode)) throw Refusal(path, "it is a directory, not a file");
    if (S_ISBLK(st.st_mode)) throw Refusal(path, "it is a block device, which is never written");
    throw Refusal(path, "it is a socket, not a file");
}

// Opens the existing file or creates an empty one, and sets *created only on success. The caller
// owns the returned descriptor.
int OpenForUpdate(const std::string& path, bool* created) {
    for (int attempt = 0;; ++attempt) {
        const WriteTarget target = ResolveWriteTarget(path);
        if (target.kind == WriteTarget::Kind::inPlace)
            throw Refusal(path, "it is a device or a named pipe, not a file");
        const bool create = target.kind == WriteTarget::Kind::newFile;
        // O_EXCL makes creation fail if the name has appeared since the lookup, and O_NOFOLLOW
        // makes the open fail if the last component has become a link.
        const int flags =
            O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (create ? O_CREAT | O_EXCL : 0);
        int fd;
        do {
            fd = ::open(target.path.c_str(), flags, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            const int error = errno;
            // Created or removed by another process in between: look again.
            if ((error == EEXIST || error == ENOENT) && attempt < 2) continue;
            if (error == ELOOP)
                throw Refusal(path, "a symbolic link was put in its place while it was opened");
            throw FileException::FromErrno(error, path);
        }
        struct stat st {};
        // The kind found by name may have changed before the open, so it is checked again on the
        // descriptor.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            throw Refusal(path, "it is not a regular file");
        }
        if (create) {
            try {
                // If this throws, the descriptor is closed here because the caller never receives
                // it; the new empty file stays.
                SyncDirectoryOf(target.path);
            } catch (...) {
                ::close(fd);
                throw;
            }
        }
        *created = create;
        return fd;
    }
}

bool IsReplacementTemporaryName(std::string_view name) {
    // The length is tested first, so the prefix, the random part and the suffix cannot overlap in
    // the views taken below.
    if (name.size() != kTemporaryPrefix.size() + kTemporaryRandomLength + kTemporarySuffix.size() ||
        name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix ||
        name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix)
        return false;
    const std::string_view random = name.substr(kTemporaryPrefix.size(), kTemporaryRandomLength);
    return random.find_first_not_of(kTemporaryAlphabet) == std::string_view::npos;
}

// Works on a best effort: a directory or an entry that cannot be opened is skipped without an
// error. Without lock support nothing is removed, since a file still being written could not be
// told from a leftover.
void RemoveAbandonedTemporaries(const std::string& directory) {
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) return;
    // This descriptor belongs to the directory stream, and closedir closes it. Names resolved
    // against it stay in the directory being listed even if its path changes.
    const int directoryFd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        if (!IsReplacementTemporaryName(entry->d_name)) continue;
        // A write lock needs a descriptor open for writing. O_NONBLOCK keeps the open from waiting
        // on an object that is not a regular file, which the type check below then passes over.
        const int fd = ::openat(directoryFd, entry->d_name,
                                O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat open {};
        struct stat named {};
        bool unsupported = false;
        // Only a file whose lock nobody holds, and only while this lock is
        // held and the name still leads to it, is removed.
        if (::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) &&
            TryLock(fd, F_WRLCK, &unsupported) && !unsupported &&
            ::fstatat(directoryFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(open, named))
            ::unlinkat(directoryFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(listing);
}

// Leaves either a descriptor on the device or pipe with temporary_ empty, or a new empty temporary
// beside the target. Commit and the destructor tell the two cases apart by temporary_.
FileReplacement::FileReplacement(const std::string& path) : path_(path) {
    const WriteTarget target = ResolveWriteTarget(path);
    if (target.kind == WriteTarget::Kind::inPlace) {
        do {
            descriptor_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        } while (descriptor_ < 0 && errno == EINTR);
        if (descriptor_ < 0) throw FileException::FromErrno(errno, path, "cannot open it");
        struct stat st {};
        // The path was opened by name after the lookup; without this check, a regular file put
        // there meanwhile would be overwritten in place.
        if (::fstat(descriptor_, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
            ::close(descriptor_);
            descriptor_ = -1;
            throw Refusal(path, "it changed while it was opened");
        }
        return;
    }
    target_ = target.path;
    const std::string directory = DirectoryPart(target_);
    RemoveAbandonedTemporaries(directory);
    // Up to 101 names are tried. descriptor_ and temporary_ are set only once the file is locked,
    // or locks are unsupported, and its name still leads to it.
    for (int attempt = 0; descriptor_ < 0; ++attempt) {
        const std::string temporary = InDirectory(directory, RandomTemporaryName());
        int fd;
        do {
            fd =
                ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 100) continue;
            throw FileException::FromErrno(errno, path, "cannot create a temporary file beside it");
        }
        // Another process that removes abandoned files may have taken the
        // lock first (then it removes this file), or removed it before the
        // lock was taken: either way, start again with another name.
        bool unsupported = false;
        struct stat open {};
        struct stat named {};
        if (!TryLock(fd, F_WRLCK, &unsupported) || ::fstat(fd, &open) != 0 ||
            ::lstat(temporary.c_str(), &named) != 0 || !SameFile(open, named)) {
            ::close(fd);
            if (attempt < 100) continue;
            throw FileException(FileException::Cause::busy, 0, path,
                                "cannot keep a temporary file beside it");
        }
        descriptor_ = fd;
        temporary_ = temporary;
        locked_ = !unsupported;
    }
    // The mode is set through the descriptor, so the umask does not reduce it. The destructor does
    // not run when a constructor throws, so this failure removes the temporary itself.
    if (target.kind == WriteTarget::Kind::regularFile && ::fchmod(descriptor_, target.mode) != 0) {
        const int error = errno;
        ::unlink(temporary_.c_str());
        ::close(descriptor_);
        descriptor_ = -1;
        throw FileException::FromErrno(error, path, "cannot give the new file the old one's mode");
    }
}

FileReplacement::~FileReplacement() {
    // Without a successful Commit the temporary is removed and the target keeps its old content.
    // The name goes before the descriptor is closed, while the lock is still held.
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
    if (descriptor_ >= 0) ::close(descriptor_);
}

namespace {

// Renames from to to unless to exists; false (errno EEXIST) when it does.
bool RenameToFreeName(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    // These two errors mean that the file system or the kernel lacks the flag. Any other, EEXIST
    // included, goes back to the caller in errno.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a hard link also fails
    // on an existing name.
    if (::link(from, to) != 0) return false;
    ::unlink(from);
    return true;
}

}  // namespace

// With mayReplace false, a file that has appeared at the target is kept and the call throws. A
// failure before the rename leaves committed_ false, so the destructor removes the temporary.
void FileReplacement::Commit(bool mayReplace) {
    if (temporary_.empty()) {
        const int fd = descriptor_;
        // Cleared before the close, so that the destructor does not close the same number again if
        // this throws.
        descriptor_ = -1;
        committed_ = true;
        if (::close(fd) != 0 && errno != EINTR)
            throw FileException::FromErrno(errno, path_, "cannot finish writing");
        return;
    }
    // A storage that read the file turned the lock into a read lock; the
    // rename happens under the write lock again.
    bool unsupported = false;
    if (locked_) TryLock(descriptor_, F_WRLCK, &unsupported);
    // The content must reach the disk before the rename; otherwise a crash could leave the
    // target's name on a file with missing data.
    while (::fsync(descriptor_) != 0) {
        if (errno != EINTR)
            throw FileException::FromErrno(errno, path_, "cannot write to the disk");
    }
    if (!mayReplace) {
        if (!RenameToFreeName(temporary_.c_str(), target_.c_str())) {
            if (errno == EEXIST)
                throw FileException(FileException::Cause::generic, EEXIST, path_,
                                    "another program wrote it meanwhile; that file was kept");
            throw FileException::FromErrno(errno, path_, "cannot put the new file in place");
        }
    } else if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        throw FileException::FromErrno(errno, path_, "cannot put the new file in place");
    }
    // From here the temporary name no longer exists, so an exception from the directory sync must
    // not make the destructor unlink it.
    committed_ = true;
    ::close(descriptor_);
    descriptor_ = -1;
    SyncDirectoryOf(target_);
}

// Runs write on a buffered stream and commits only if both it and the closing of the stream
// succeed. Otherwise the exception destroys replacement, which removes a temporary; output already
// sent to a device or pipe stays sent.
void ReplaceFileWith(const std::string& path, const std::function<bool(std::FILE*)>& write) {
    FileReplacement replacement(path);
    // The stream writes through a descriptor of its own on the same open
    // file description, so the replacement's lock stays on it.
    const int descriptor = ::fcntl(replacement.Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) throw FileException::FromErrno(errno, path, "cannot write");
    std::FILE* out = ::fdopen(descriptor, "w");
    if (out == nullptr) {
        const int error = errno;
        ::close(descriptor);
        throw FileException::FromErrno(error, path, "cannot write");
    }
    // Cleared so that a callback that returns false without setting errno is reported as EIO, not
    // with an older, unrelated error.
    errno = 0;
    bool written = write(out);
    int error = errno;
    // Closing flushes the buffer, so a full disk may show up only here. If write had already
    // failed, its error is kept. This must come before Commit, whose fsync covers only data that
    // has left the buffer.
    if (std::fclose(out) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) throw FileException::FromErrno(error != 0 ? error : EIO, path, "cannot write");
    replacement.Commit();
}

}  // namespace ravlin
