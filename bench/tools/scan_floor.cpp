// scan_floor: the least work a scan of a tree can do, as a yardstick for
// the scanner: every directory opened relative to its parent's open handle
// (openat, O_NOFOLLOW | O_DIRECTORY), checked against the device and inode
// its parent's listing gave, read with getdents64, and every entry examined
// through that handle without following links (fstatat). Nothing is kept
// but counts. Other file systems mounted inside the tree are not entered,
// as the scanner does by default. A parent's handle stays open until all
// its subdirectories are opened (the soft limit on open files is raised to
// the hard one for that).
//
//   scan_floor [--threads N] ROOT
//
// With one thread the walk is a plain breadth-first loop. With N threads the
// directories go through one shared stack in no particular order: the floor
// of a parallel scan, free of any ordering the catalog needs. Prints the
// counts and the wall time; exit status 1 when ROOT cannot be listed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// The counts one thread has collected.
struct Collected {
    uint64_t dirs = 0;
    uint64_t files = 0;
    uint64_t bytes = 0;
    uint64_t failures = 0;
};

// An open directory handle, closed when the last subdirectory that needs
// it has been opened.
struct Handle {
    int fd;
    explicit Handle(int descriptor) : fd(descriptor) {}
    ~Handle() { close(fd); }
};

// A directory to list: its parent's handle (none for the root) and its name
// there, with what the parent's listing said it is.
struct Work {
    std::shared_ptr<Handle> parent;
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
};

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Lists one directory into out; appends its subdirectories (same device
// only) to subdirs.
void ListOne(Work& work, dev_t rootDevice, Collected& out, std::vector<Work>& subdirs) {
    const int fd = work.parent ? openat(work.parent->fd, work.name.c_str(), kOpenFlags)
                               : open(work.name.c_str(), kOpenFlags);
    work.parent.reset();
    struct stat self;
    if (fd < 0 || fstat(fd, &self) != 0 ||
        (work.inode != 0 && (self.st_ino != work.inode || self.st_dev != work.device))) {
        if (fd >= 0) close(fd);
        ++out.failures;
        return;
    }
    ++out.dirs;
    auto handle = std::make_shared<Handle>(fd);
    alignas(8) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = getdents64(fd, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0) ++out.failures;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            struct stat st;
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                ++out.failures;
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                if (st.st_dev == rootDevice)
                    subdirs.push_back({handle, name, st.st_dev, st.st_ino});
            } else {
                ++out.files;
                out.bytes += static_cast<uint64_t>(st.st_size);
            }
        }
    }
}

void WalkSingle(const std::string& root, dev_t device, Collected& out) {
    std::deque<Work> queue;
    queue.push_back({nullptr, root, 0, 0});
    std::vector<Work> subdirs;
    while (!queue.empty()) {
        subdirs.clear();
        ListOne(queue.front(), device, out, subdirs);
        queue.pop_front();
        for (auto& s : subdirs) queue.push_back(std::move(s));
    }
}

void WalkParallel(const std::string& root, dev_t device, unsigned threads,
                  std::vector<Collected>& out) {
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<Work> stack;
    stack.push_back({nullptr, root, 0, 0});
    size_t busy = 0;
    size_t idle = 0;
    out.resize(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::vector<Work> subdirs;
            std::unique_lock lock(mutex);
            for (;;) {
                while (stack.empty() && busy != 0) {
                    ++idle;
                    ready.wait(lock);
                    --idle;
                }
                if (stack.empty()) {  // nothing queued and nobody listing: done
                    ready.notify_all();
                    return;
                }
                Work work = std::move(stack.back());
                stack.pop_back();
                ++busy;
                lock.unlock();
                subdirs.clear();
                ListOne(work, device, out[t], subdirs);
                lock.lock();
                --busy;
                for (auto& s : subdirs) stack.push_back(std::move(s));
                // Wake only as many as there is new work for.
                size_t wake = std::min(subdirs.size(), idle);
                if (busy == 0 && stack.empty()) wake = idle;
                lock.unlock();
                for (size_t i = 0; i < wake; ++i) ready.notify_one();
                lock.lock();
            }
        });
    }
    for (auto& w : workers) w.join();
}

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: scan_floor [--threads N] ROOT\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads = 1;
    std::string root;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--threads" && i + 1 < argc) {
            threads = static_cast<unsigned>(std::clamp(std::atoi(argv[++i]), 1, 256));
        } else if (!arg.empty() && arg[0] != '-' && root.empty()) {
            root = arg;
        } else {
            Usage();
        }
    }
    if (root.empty()) Usage();
    struct stat rootStat;
    if (stat(root.c_str(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode)) {
        std::fprintf(stderr, "scan_floor: %s: not a directory that can be listed\n", root.c_str());
        return 1;
    }

    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    auto start = std::chrono::steady_clock::now();
    std::vector<Collected> collected(1);
    if (threads == 1) {
        WalkSingle(root, rootStat.st_dev, collected[0]);
    } else {
        WalkParallel(root, rootStat.st_dev, threads, collected);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    Collected total;
    for (const Collected& c : collected) {
        total.dirs += c.dirs;
        total.files += c.files;
        total.bytes += c.bytes;
        total.failures += c.failures;
    }
    std::printf("threads %u: %llu directories, %llu files, %llu bytes, %llu failures; %.3f s\n",
                threads, static_cast<unsigned long long>(total.dirs),
                static_cast<unsigned long long>(total.files),
                static_cast<unsigned long long>(total.bytes),
                static_cast<unsigned long long>(total.failures), seconds);
    return 0;
}
