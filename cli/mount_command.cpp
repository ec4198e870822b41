// `ravlin mount` and `ravlin umount`: the catalogs as a read-only FUSE file
// system, answered from cli/mount_tree.h through the low-level interface of
// libfuse 3.
//
// One thread answers the kernel and reads the catalogs (the engine is
// single-threaded); it waits in one poll on the FUSE device, on inotify of
// the catalog directories and on a signalfd for SIGINT, SIGTERM and SIGHUP,
// and keeps polling without sleeping for a moment after each request.
// The kernel is told to forget a changed catalog's folder from a second
// thread: such a notice waits for the directory's lock, which a request
// queued for the first thread may hold.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "cli/catalog_access.h"
#include "cli/catalog_directory.h"
#include "cli/command_line.h"
#include "cli/mount_tree.h"
#include "platform/posix/mount_table.h"
#include "text/path.h"

#ifdef RAVLIN_HAVE_FUSE
#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#endif

namespace ravlin::cli {

namespace {

constexpr const char* kFileSystemType = "fuse.ravlin";

// The mount of mountPoint (an absolute path), when it is one of ours.
bool IsRavlinMount(const std::string& mountPoint) {
    for (const MountEntry& entry : ReadMountTable())
        if (entry.mountPoint == mountPoint && entry.fileSystem == kFileSystemType) return true;
    return false;
}

std::string CanonicalPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

}  // namespace

int RunUmount(const ParsedArgs& args) {
    const std::string& typed = args.positionals[0];
    const std::string mountPoint = CanonicalPath(typed);
    if (!IsRavlinMount(mountPoint))
        throw CommandError(mountPoint + " is not a mount of ravlin mount");
    if (::geteuid() == 0) {
        if (::umount2(mountPoint.c_str(), 0) != 0)
            throw CommandError("cannot unmount " + mountPoint + ": " + std::strerror(errno) +
                               (errno == EBUSY ? " (a program still uses it)" : ""));
        return kExitOk;
    }
    // Users unmount through the setuid helper of fuse3, started with an
    // argument vector, never through a shell.
    const pid_t child = ::fork();
    if (child < 0)
        throw CommandError(std::string("cannot start fusermount3: ") + std::strerror(errno));
    if (child == 0) {
        const char* argv[] = {"fusermount3", "-u", "--", mountPoint.c_str(), nullptr};
        ::execvp("fusermount3", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        throw CommandError("fusermount3 was not found; install the Debian package fuse3");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw CommandError("cannot unmount " + mountPoint);
    return kExitOk;
}

#ifndef RAVLIN_HAVE_FUSE

int RunMount(const ParsedArgs&) {
    throw CommandError(
        "this build has no FUSE support; install libfuse3-dev and fuse3 (Debian) and build "
        "ravlin again");
}

#else

namespace {

// How long the kernel may keep names and attributes: nothing changes until
// a catalog file does, and then it is told.
constexpr double kForever = 365.0 * 24 * 3600;
// The root's own attributes (the folder count, the time of the last change)
// are asked for again after a second.
constexpr double kRootTimeout = 1.0;

// How long the loop keeps asking for the next request after answering
// one before it sleeps. A program walking the mount waits for each answer
// and sends its next request right after; a server that sleeps in between
// must be woken for each one, which costs more than the answer itself.
constexpr std::chrono::microseconds kSpin(500);

struct Invalidation {
    fuse_ino_t parent;
    std::string name;
    bool listing = false;  // the listing of parent, not the entry name in it
};

// Sends the kernel its notices from a thread of its own.
class Notifier {
  public:
    explicit Notifier(fuse_session* session) : session_(session), thread_([this] { Run(); }) {}
    ~Notifier() {
        std::unique_lock lock(mutex_);
        stop_ = true;
        wake_.notify_all();
        // A notice waits for a directory lock; when the kernel never gives
        // it (the file system is going away), the thread is left to the end
        // of the process rather than waited for.
        if (done_.wait_for(lock, std::chrono::seconds(2), [this] { return finished_; })) {
            lock.unlock();
            thread_.join();
        } else {
            lock.unlock();
            thread_.detach();
        }
    }
    void Forget(fuse_ino_t parent, const std::string& name) {
        std::lock_guard lock(mutex_);
        queue_.push_back({parent, name});
        wake_.notify_all();
    }
    // Drops the kernel's cached listing (and attributes) of a directory.
    void ForgetListing(fuse_ino_t directory) {
        std::lock_guard lock(mutex_);
        queue_.push_back({directory, {}, true});
        wake_.notify_all();
    }

  private:
    void Run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) break;
            const Invalidation next = queue_.front();
            queue_.pop_front();
            lock.unlock();
            if (next.listing) {
                fuse_lowlevel_notify_inval_inode(session_, next.parent, 0, 0);
            } else {
                fuse_lowlevel_notify_inval_entry(session_, next.parent, next.name.data(),
                                                 next.name.size());
                fuse_lowlevel_notify_inval_inode(session_, next.parent, -1, 0);
            }
            lock.lock();
        }
        finished_ = true;
        done_.notify_all();
    }

    fuse_session* session_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Invalidation> queue_;
    bool stop_ = false;
    bool finished_ = false;
    std::thread thread_;  // last: it starts once the rest is ready
};

struct FileHandle {
    int descriptor = -1;
    std::shared_ptr<void> owner;
};

struct MountState {
    MountTree* tree = nullptr;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<char> replyBuffer;  // of directory listings
    std::string entryName;
};

MountState& State(fuse_req_t request) {
    return *static_cast<MountState*>(fuse_req_userdata(request));
}

struct stat StatOf(const MountState& state, const MountAttr& attr) {
    struct stat st {};
    st.st_ino = attr.inode;
    st.st_mode = attr.directory ? (S_IFDIR | 0555) : (S_IFREG | 0444);
    st.st_nlink = attr.links;
    st.st_uid = state.uid;
    st.st_gid = state.gid;
    st.st_size = static_cast<off_t>(attr.size);
    st.st_blksize = 4096;
    st.st_blocks = static_cast<blkcnt_t>((attr.size + 511) / 512);
    st.st_atim = attr.time;
    st.st_mtim = attr.time;
    st.st_ctim = attr.time;
    return st;
}

fuse_entry_param EntryOf(const MountState& state, const MountAttr& attr) {
    fuse_entry_param entry{};
    entry.ino = attr.inode;
    entry.attr = StatOf(state, attr);
    entry.attr_timeout = attr.inode == FUSE_ROOT_ID ? kRootTimeout : kForever;
    entry.entry_timeout = kForever;
    return entry;
}

void Init(void*, fuse_conn_info* connection) {
    // Listings always come with their attributes, so that walking a tree
    // needs no lookup per entry.
    connection->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
    if (connection->capable & FUSE_CAP_NO_OPENDIR_SUPPORT)
        connection->want |= FUSE_CAP_NO_OPENDIR_SUPPORT;
    if (connection->capable & FUSE_CAP_SPLICE_WRITE) connection->want |= FUSE_CAP_SPLICE_WRITE;
}

void Lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
    MountState& state = State(request);
    MountAttr attr;
    const int error = state.tree->Lookup(parent, name, &attr);
    if (error == ENOENT) {
        // A name that is not there stays so until the catalog changes; in
        // the root the kernel is told when a catalog appears.
        fuse_entry_param none{};
        none.entry_timeout = kForever;
        fuse_reply_entry(request, &none);
        return;
    }
    if (error != 0) {
        fuse_reply_err(request, error);
        return;
    }
    const fuse_entry_param entry = EntryOf(state, attr);
    fuse_reply_entry(request, &entry);
}

void Forget(fuse_req_t request, fuse_ino_t inode, uint64_t count) {
    State(request).tree->Forget(inode, count);
    fuse_reply_none(request);
}

void ForgetMulti(fuse_req_t request, size_t count, fuse_forget_data* forgets) {
    for (size_t i = 0; i < count; ++i)
        State(request).tree->Forget(forgets[i].ino, forgets[i].nlookup);
    fuse_reply_none(request);
}

void GetAttr(fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
    MountState& state = State(request);
    MountAttr attr;
    if (const int error = state.tree->GetAttr(inode, &attr); error != 0) {
        fuse_reply_err(request, error);
        return;
    }
    const struct stat st = StatOf(state, attr);
    fuse_reply_attr(request, &st, inode == FUSE_ROOT_ID ? kRootTimeout : kForever);
}

// Directories are listed without being opened: each listing request
// names the inode, and the kernel stops sending opens and releases of
// directories once it is told that they are not needed.
void OpenDir(fuse_req_t request, fuse_ino_t, fuse_file_info*) {
    fuse_reply_err(request, ENOSYS);
}

void ReadDirectory(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, bool plus) {
    MountState& state = State(request);
    // One buffer for every reply (one thread answers them), grown to the
    // largest size the kernel offered; the entries fill it in place.
    std::vector<char>& buffer = state.replyBuffer;
    if (buffer.size() < size) buffer.resize(size);
    size_t used = 0;
    std::string& name = state.entryName;
    const int error = state.tree->ReadDir(
        inode, offset, plus,
        [&](std::string_view entryName, const MountAttr& attr, bool handed, off_t next) {
            name.assign(entryName);
            size_t length;
            if (plus) {
                // An entry without an inode number gives the kernel the
                // name and the type only; it looks the rest up when asked.
                fuse_entry_param entry = EntryOf(state, attr);
                if (!handed) entry.ino = 0;
                length = fuse_add_direntry_plus(request, buffer.data() + used, size - used,
                                                name.c_str(), &entry, next);
            } else {
                const struct stat st = StatOf(state, attr);
                length = fuse_add_direntry(request, buffer.data() + used, size - used, name.c_str(),
                                           &st, next);
            }
            if (length > size - used) return false;
            used += length;
            return true;
        });
    if (error != 0 && used == 0) {
        fuse_reply_err(request, error);
        return;
    }
    fuse_reply_buf(request, buffer.data(), used);
}

void ReadDir(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*) {
    ReadDirectory(request, inode, size, offset, false);
}

void ReadDirPlus(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*) {
    ReadDirectory(request, inode, size, offset, true);
}

// Whether the caller of request may read the real file st, by its owner,
// group and mode: with --allow-other, other users read through the mount
// only what they could read on the volume itself.
bool CallerMayRead(fuse_req_t request, const struct stat& st) {
    const fuse_ctx* caller = fuse_req_ctx(request);
    if (caller->uid == ::geteuid()) return true;
    if (caller->uid == 0) return true;
    if (st.st_uid == caller->uid) return (st.st_mode & S_IRUSR) != 0;
    bool inGroup = st.st_gid == caller->gid;
    if (!inGroup) {
        gid_t groups[256];
        const int count = fuse_req_getgroups(request, 256, groups);
        for (int i = 0; i < count && i < 256; ++i) inGroup = inGroup || groups[i] == st.st_gid;
    }
    if (inGroup) return (st.st_mode & S_IRGRP) != 0;
    return (st.st_mode & S_IROTH) != 0;
}

void Open(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info) {
    if ((info->flags & O_ACCMODE) != O_RDONLY || (info->flags & O_TRUNC) != 0) {
        fuse_reply_err(request, EROFS);
        return;
    }
    auto handle = std::make_unique<FileHandle>();
    bool keepCache = false;
    if (const int error =
            State(request).tree->OpenFile(inode, &handle->descriptor, &keepCache, &handle->owner);
        error != 0) {
        fuse_reply_err(request, error);
        return;
    }
    struct stat st;
    if (::fstat(handle->descriptor, &st) != 0 || !CallerMayRead(request, st)) {
        ::close(handle->descriptor);
        fuse_reply_err(request, EACCES);
        return;
    }
    info->keep_cache = keepCache ? 1 : 0;
    info->fh = reinterpret_cast<uint64_t>(handle.get());
    if (fuse_reply_open(request, info) == 0) {
        handle.release();
    } else {
        ::close(handle->descriptor);
    }
}

void Read(fuse_req_t request, fuse_ino_t, size_t size, off_t offset, fuse_file_info* info) {
    const auto& handle = *reinterpret_cast<FileHandle*>(info->fh);
    // Filled by hand: FUSE_BUFVEC_INIT is a C compound literal, which C++
    // compilers accept only as an extension.
    fuse_bufvec data{};
    data.count = 1;
    data.buf[0].size = size;
    data.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    data.buf[0].fd = handle.descriptor;
    data.buf[0].pos = offset;
    fuse_reply_data(request, &data, FUSE_BUF_SPLICE_MOVE);
}

void Release(fuse_req_t request, fuse_ino_t, fuse_file_info* info) {
    std::unique_ptr<FileHandle> handle(reinterpret_cast<FileHandle*>(info->fh));
    ::close(handle->descriptor);
    handle.reset();
    fuse_reply_err(request, 0);
}

void GetXattr(fuse_req_t request, fuse_ino_t inode, const char* name, size_t size) {
    std::string value;
    if (const int error = State(request).tree->GetXattr(inode, name, &value); error != 0) {
        fuse_reply_err(request, error);
    } else if (size == 0) {
        fuse_reply_xattr(request, value.size());
    } else if (size < value.size()) {
        fuse_reply_err(request, ERANGE);
    } else {
        fuse_reply_buf(request, value.data(), value.size());
    }
}

void ListXattr(fuse_req_t request, fuse_ino_t inode, size_t size) {
    std::string names;
    if (const int error = State(request).tree->ListXattr(inode, &names); error != 0) {
        fuse_reply_err(request, error);
    } else if (size == 0) {
        fuse_reply_xattr(request, names.size());
    } else if (size < names.size()) {
        fuse_reply_err(request, ERANGE);
    } else {
        fuse_reply_buf(request, names.data(), names.size());
    }
}

void StatFs(fuse_req_t request, fuse_ino_t) {
    struct statvfs st {};
    st.f_bsize = 4096;
    st.f_frsize = 4096;
    st.f_namemax = 255;
    st.f_flag = ST_RDONLY | ST_NOSUID | ST_NODEV;
    fuse_reply_statfs(request, &st);
}

// Every operation that would change something.
void Refuse(fuse_req_t request) {
    fuse_reply_err(request, EROFS);
}

fuse_lowlevel_ops Operations() {
    fuse_lowlevel_ops ops{};
    ops.init = Init;
    ops.lookup = Lookup;
    ops.forget = Forget;
    ops.forget_multi = ForgetMulti;
    ops.getattr = GetAttr;
    ops.opendir = OpenDir;
    ops.readdir = ReadDir;
    ops.readdirplus = ReadDirPlus;
    ops.open = Open;
    ops.read = Read;
    ops.release = Release;
    ops.getxattr = GetXattr;
    ops.listxattr = ListXattr;
    ops.statfs = StatFs;
    ops.setattr = [](fuse_req_t r, fuse_ino_t, struct stat*, int, fuse_file_info*) { Refuse(r); };
    ops.mknod = [](fuse_req_t r, fuse_ino_t, const char*, mode_t, dev_t) { Refuse(r); };
    ops.mkdir = [](fuse_req_t r, fuse_ino_t, const char*, mode_t) { Refuse(r); };
    ops.unlink = [](fuse_req_t r, fuse_ino_t, const char*) { Refuse(r); };
    ops.rmdir = [](fuse_req_t r, fuse_ino_t, const char*) { Refuse(r); };
    ops.symlink = [](fuse_req_t r, const char*, fuse_ino_t, const char*) { Refuse(r); };
    ops.rename = [](fuse_req_t r, fuse_ino_t, const char*, fuse_ino_t, const char*, unsigned int) {
        Refuse(r);
    };
    ops.link = [](fuse_req_t r, fuse_ino_t, fuse_ino_t, const char*) { Refuse(r); };
    ops.write = [](fuse_req_t r, fuse_ino_t, const char*, size_t, off_t, fuse_file_info*) {
        Refuse(r);
    };
    ops.create = [](fuse_req_t r, fuse_ino_t, const char*, mode_t, fuse_file_info*) { Refuse(r); };
    ops.setxattr = [](fuse_req_t r, fuse_ino_t, const char*, const char*, size_t, int) {
        Refuse(r);
    };
    ops.removexattr = [](fuse_req_t r, fuse_ino_t, const char*) { Refuse(r); };
    ops.fallocate = [](fuse_req_t r, fuse_ino_t, int, off_t, off_t, fuse_file_info*) { Refuse(r); };
    return ops;
}

// Where the log goes: standard error in the foreground, the system log
// once the file system runs in the background.
bool logToSyslog = false;

void LogLine(const std::string& message) {
    if (logToSyslog)
        ::syslog(LOG_WARNING, "%s", ShownMessage(message).c_str());
    else
        Warn("mount: " + message);
}

// Whether an inotify event about name may concern a catalog.
bool MayBeCatalog(std::string_view name) {
    return name.size() > 4 && name[0] != '.' && NamesCatalogPath(name);
}

// The sources of the catalogs to mount: the catalog directory, or the
// directories of the catalogs --only names.
std::vector<MountSource> SourcesOf(const ParsedArgs& args) {
    std::vector<MountSource> sources;
    const std::vector<std::string> only = args.Values("--only");
    if (only.empty()) {
        sources.push_back({args.catalogDirectory, {}});
        return sources;
    }
    for (const std::string& name : only) {
        const CatalogRef ref = ExistingCatalog(args, name);
        const std::string directory = ref.directory == "." ? args.catalogDirectory : ref.directory;
        auto it = std::find_if(sources.begin(), sources.end(),
                               [&](const MountSource& s) { return s.directory == directory; });
        if (it == sources.end()) it = sources.insert(sources.end(), {directory, {}});
        if (std::find(it->only.begin(), it->only.end(), ref.fileName) == it->only.end())
            it->only.push_back(ref.fileName);
    }
    return sources;
}

struct SessionCloser {
    fuse_session* session;
    bool mounted = false;
    ~SessionCloser() {
        if (mounted) fuse_session_unmount(session);
        fuse_session_destroy(session);
    }
};

}  // namespace

int RunMount(const ParsedArgs& args) {
    const std::string mountPoint = args.positionals[0];
    if (!args.inCatalogDirectory) throw CommandError(NoCatalogsMessage(args));
    struct stat st;
    if (::stat(mountPoint.c_str(), &st) != 0)
        throw CommandError("cannot mount on " + mountPoint + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        throw CommandError("cannot mount on " + mountPoint + ": not a directory");
    const std::vector<MountSource> sources = SourcesOf(args);
    // The server reads the catalogs by their paths: a mount over their
    // directory would hide them from it, and every look into the mount
    // would wait on the server waiting on itself.
    const std::string mountedAt = CanonicalPath(mountPoint);
    for (const MountSource& source : sources) {
        const std::string directory = CanonicalPath(source.directory);
        if (directory == mountedAt || mountedAt == "/" || directory.starts_with(mountedAt + "/"))
            throw CommandError("cannot mount on " + mountPoint + ": it holds the catalog " +
                               "directory " + directory +
                               ", which the mount would hide; choose another mount point");
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        throw CommandError(std::string("cannot use /dev/fuse: ") + std::strerror(errno) +
                           " (is the fuse module loaded and fuse3 installed?)");

    MountTree tree(sources, LogLine);
    tree.Refresh();

    std::string options = "ro,default_permissions,fsname=ravlin,subtype=ravlin";
    if (args.Has("--allow-other")) options += ",allow_other";
    std::vector<std::string> argvText{"ravlin", "-o", options};
    std::vector<char*> argv;
    for (std::string& text : argvText) argv.push_back(text.data());
    fuse_args fuseArgs = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());

    MountState state{&tree, ::getuid(), ::getgid(), {}, {}};
    const fuse_lowlevel_ops ops = Operations();
    fuse_session* session = fuse_session_new(&fuseArgs, &ops, sizeof ops, &state);
    fuse_opt_free_args(&fuseArgs);
    if (session == nullptr) throw CommandError("cannot start the file system");
    SessionCloser closer{session};
    if (fuse_session_mount(session, mountPoint.c_str()) != 0)
        throw CommandError("cannot mount on " + mountPoint);
    closer.mounted = true;

    if (!args.Has("--foreground")) {
        ::openlog("ravlin", LOG_PID, LOG_USER);
        logToSyslog = true;
        if (fuse_daemonize(0) != 0) throw CommandError("cannot run in the background");
    }

    // Signals arrive through the poll below; the notifier thread inherits
    // the mask, so none of them interrupts it.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int signalDescriptor = ::signalfd(-1, &signals, SFD_CLOEXEC);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (signalDescriptor < 0 || watch < 0)
        throw CommandError(std::string("cannot watch the catalog directory: ") +
                           std::strerror(errno));
    for (const MountSource& source : sources) {
        if (::inotify_add_watch(watch, source.directory.c_str(),
                                IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                                    IN_DELETE | IN_ATTRIB | IN_ONLYDIR) < 0)
            LogLine("cannot watch " + source.directory + " for changes: " + std::strerror(errno));
    }

    {
        Notifier notifier(session);
        fuse_buf buffer{};
        pollfd waits[3] = {{fuse_session_fd(session), POLLIN, 0},
                           {watch, POLLIN, 0},
                           {signalDescriptor, POLLIN, 0}};
        auto spinUntil = std::chrono::steady_clock::time_point{};
        while (!fuse_session_exited(session)) {
            const bool spinning = std::chrono::steady_clock::now() < spinUntil;
            const int ready = ::poll(waits, 3, spinning ? 0 : -1);
            if (ready == 0) continue;
            if (ready < 0) {
                if (errno == EINTR) continue;
                LogLine(std::string("poll failed: ") + std::strerror(errno));
                break;
            }
            if (waits[2].revents != 0) break;  // SIGINT, SIGTERM or SIGHUP: end cleanly
            if (waits[1].revents != 0) {
                alignas(inotify_event) char events[16384];
                bool relevant = false;
                ssize_t length;
                while ((length = ::read(watch, events, sizeof events)) > 0) {
                    for (ssize_t at = 0; at < length;) {
                        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                        if (event->len == 0 || MayBeCatalog(event->name) ||
                            (event->mask & IN_Q_OVERFLOW) != 0)
                            relevant = true;
                        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    }
                }
                if (relevant)
                    for (const std::string& folder : tree.Refresh())
                        notifier.Forget(FUSE_ROOT_ID, folder);
            }
            if (waits[0].revents != 0) {
                const int received = fuse_session_receive_buf(session, &buffer);
                if (received == -EINTR || received == -EAGAIN) continue;
                if (received <= 0) break;  // unmounted
                fuse_session_process_buf(session, &buffer);
                for (const uint64_t directory : tree.TakeNamesOnlyListings())
                    notifier.ForgetListing(directory);
                spinUntil = std::chrono::steady_clock::now() + kSpin;
            }
        }
        std::free(buffer.mem);
    }
    ::close(watch);
    ::close(signalDescriptor);
    return kExitOk;
}

#endif

}  // namespace ravlin::cli
