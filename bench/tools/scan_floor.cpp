// scan_floor: the least work a scan of a tree can do, as a yardstick for
// the scanner: opendir/readdir of every directory and fstatat (not following
// links) of every entry, keeping each entry's name, size and last-write time
// in memory, nothing else. Other file systems mounted inside the tree are not
// entered, as the scanner does by default.
//
//   scan_floor [--threads N] ROOT
//
// With one thread the walk is a plain breadth-first loop. With N threads the
// directories go through one shared queue in no particular order: the floor
// of a parallel scan, free of any ordering the catalog needs. Prints the
// counts and the wall time; exit status 1 when ROOT cannot be listed.
#include <dirent.h>
#include <fcntl.h>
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
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Entry {
    uint32_t nameOffset;
    uint32_t nameLength;
    uint64_t size;
    int64_t lastWrite;
};

// Everything one thread has collected.
struct Collected {
    std::vector<Entry> entries;
    std::string names;
    uint64_t dirs = 0;
    uint64_t files = 0;
    uint64_t bytes = 0;
    uint64_t failures = 0;
};

// Lists one directory into out; appends its subdirectories (same device
// only) to subdirs.
void ListOne(const std::string& path, dev_t device, Collected& out,
             std::vector<std::string>& subdirs) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        ++out.failures;
        return;
    }
    ++out.dirs;
    int fd = dirfd(dir);
    while (const struct dirent* d = readdir(dir)) {
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        struct stat st;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ++out.failures;
            continue;
        }
        size_t length = std::strlen(name);
        out.entries.push_back({static_cast<uint32_t>(out.names.size()),
                               static_cast<uint32_t>(length), static_cast<uint64_t>(st.st_size),
                               st.st_mtim.tv_sec});
        out.names.append(name, length);
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev == device) subdirs.push_back(path + "/" + name);
        } else {
            ++out.files;
            out.bytes += static_cast<uint64_t>(st.st_size);
        }
    }
    closedir(dir);
}

void WalkSingle(const std::string& root, dev_t device, Collected& out) {
    std::deque<std::string> queue{root};
    std::vector<std::string> subdirs;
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
    std::vector<std::string> stack{root};
    size_t busy = 0;
    size_t idle = 0;
    out.resize(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::vector<std::string> subdirs;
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
                std::string path = std::move(stack.back());
                stack.pop_back();
                ++busy;
                lock.unlock();
                subdirs.clear();
                ListOne(path, device, out[t], subdirs);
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
    size_t entries = 0;
    for (const Collected& c : collected) {
        total.dirs += c.dirs;
        total.files += c.files;
        total.bytes += c.bytes;
        total.failures += c.failures;
        entries += c.entries.size();
    }
    std::printf(
        "threads %u: %llu directories, %llu files, %llu bytes, %zu entries kept, "
        "%llu failures; %.3f s\n",
        threads, static_cast<unsigned long long>(total.dirs),
        static_cast<unsigned long long>(total.files), static_cast<unsigned long long>(total.bytes),
        entries, static_cast<unsigned long long>(total.failures), seconds);
    return 0;
}
