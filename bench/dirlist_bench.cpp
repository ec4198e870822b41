// The scanner's directory listing against the plain form of the same work,
// in the same run: opendir/readdir plus fstatat of every entry, keeping each
// name, size and time. Run on a tree made once in a temporary directory (a
// directory of 10,000 files, and 200 directories of 50 files each, walked
// breadth first); the tree is removed at the end.
//
//   build/default/bench/dirlist_bench
//
// Each case reports entries per second; the "ratio" counter of a listing
// case is its time over the plain form's (measured in the same process just
// before), so 1.00 means no cost over the floor.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/posix/dirlist.h"
#include "platform/posix/dirpool.h"

namespace {

std::string MakeTree() {
    char pattern[] = "/tmp/ravlin-dirlist-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    std::string root = pattern;
    auto file = [](const std::string& path, int64_t size) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ftruncate(fd, size) != 0) {
            std::perror(path.c_str());
            std::exit(1);
        }
        close(fd);
    };
    std::string big = root + "/big";
    mkdir(big.c_str(), 0755);
    for (int i = 0; i < 10000; ++i) file(big + "/file " + std::to_string(i) + ".dat", i * 37);
    for (int d = 0; d < 200; ++d) {
        std::string dir = root + "/dir" + std::to_string(d);
        mkdir(dir.c_str(), 0755);
        for (int i = 0; i < 50; ++i) file(dir + "/Name" + std::to_string(i), i);
    }
    return root;
}

const std::string& Tree() {
    static const std::string root = MakeTree();
    return root;
}

struct Kept {
    uint64_t size;
    int64_t lastWrite;
    std::string name;
};

// The floor: readdir plus fstatat, breadth first.
size_t PlainWalk(const std::string& root, std::vector<Kept>& kept) {
    kept.clear();
    std::deque<std::string> queue{root};
    while (!queue.empty()) {
        std::string path = std::move(queue.front());
        queue.pop_front();
        DIR* dir = opendir(path.c_str());
        if (dir == nullptr) continue;
        while (const struct dirent* d = readdir(dir)) {
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            struct stat st;
            if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            kept.push_back({static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec, name});
            if (S_ISDIR(st.st_mode)) queue.push_back(path + "/" + name);
        }
        closedir(dir);
    }
    return kept.size();
}

double plainSeconds = 0;  // per walk, from the plain case

void BM_PlainReaddirFstatat(benchmark::State& state) {
    std::vector<Kept> kept;
    size_t entries = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) entries = PlainWalk(Tree(), kept);
    plainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                   static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries));
}
BENCHMARK(BM_PlainReaddirFstatat)->Unit(benchmark::kMillisecond)->UseRealTime();

int IgnoreCase(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    if (int c = strncasecmp(a.data(), b.data(), n); c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The same walk through the pool: arguments are the thread count and
// whether listings are sorted.
void BM_PoolWalk(benchmark::State& state) {
    ravlin::DirPoolOptions options;
    options.threads = static_cast<unsigned>(state.range(0));
    options.descend = ravlin::Descend::kSameFileSystem;
    if (state.range(1) != 0) options.compare = IgnoreCase;
    std::vector<Kept> kept;
    size_t entries = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        kept.clear();
        ravlin::DirPool pool(options);
        pool.Submit(Tree(), 0);
        ravlin::DirResult result;
        while (pool.Next(result)) {
            for (const ravlin::DirEntry& e : result.listing.entries)
                kept.push_back({e.size, e.lastWrite, std::string(result.listing.Name(e))});
        }
        entries = kept.size();
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries));
    if (plainSeconds > 0) state.counters["ratio"] = seconds / plainSeconds;
}
BENCHMARK(BM_PoolWalk)
    ->ArgsProduct({{1, 4}, {0, 1}})
    ->ArgNames({"threads", "sorted"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int RemoveOne(const char* path, const struct stat*, int kind, struct FTW*) {
    return kind == FTW_DP ? rmdir(path) : unlink(path);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Tree();  // made before anything is timed
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nftw(Tree().c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    return 0;
}
