// scan_pool: the scanner's listing layer alone, for comparison with
// scan_floor on the same tree: a breadth-first walk through DirPool that
// takes every directory's listing in walk order and keeps each entry's name,
// size and last-write time in memory, as the scanner must before it builds
// the catalog. Mount points are not entered.
//
//   scan_pool [--threads N] [--ahead N] [--sorted] [--submit] ROOT
//
// --ahead bounds the directories listed but not yet taken (default 2048).
// --threads 1 lists inline on the walking thread; the default is the pool's
// default thread count. --sorted sorts every listing on names ignoring the
// case of ASCII letters, on the listing threads. Prints the counts, the
// wall time and the part of it the walker spent in Next; exit status 1 when ROOT cannot be listed.
// The pool descends by itself, unless --submit asks for the walker to submit every directory.
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/dirpool.h"

namespace {

struct Kept {
    uint32_t nameOffset;
    uint32_t nameLength;
    uint64_t size;
    int64_t lastWrite;
};

int CompareIgnoringCase(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    int c = strncasecmp(a.data(), b.data(), n);
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: scan_pool [--threads N] [--ahead N] [--sorted] [--submit] ROOT\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    ravlin::DirPoolOptions options;
    options.threads = 0;
    bool submit = false;
    std::string root;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--threads" && i + 1 < argc) {
            options.threads = static_cast<unsigned>(std::clamp(std::atoi(argv[++i]), 1, 256));
        } else if (arg == "--ahead" && i + 1 < argc) {
            options.maxAhead = static_cast<size_t>(std::max(std::atoi(argv[++i]), 1));
        } else if (arg == "--submit") {
            submit = true;
        } else if (arg == "--sorted") {
            options.compare = CompareIgnoringCase;
        } else if (!arg.empty() && arg[0] != '-' && root.empty()) {
            root = arg;
        } else {
            Usage();
        }
    }
    if (root.empty()) Usage();
    if (!submit) options.descend = ravlin::Descend::kSameFileSystem;
    unsigned threads = options.threads == 0 ? ravlin::DefaultListingThreads() : options.threads;

    auto start = std::chrono::steady_clock::now();
    std::vector<Kept> kept;
    std::string names;
    uint64_t dirs = 0, files = 0, bytes = 0, failures = 0;
    double inNext = 0;
    {
        ravlin::DirPool pool(options);
        pool.Submit(root, 0);
        ravlin::DirResult result;
        std::string child;
        // Time in Next is time the walker waits for listings (or, on one
        // thread, lists them itself).
        auto next = [&] {
            auto before = std::chrono::steady_clock::now();
            bool more = pool.Next(result);
            inNext +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
            return more;
        };
        while (next()) {
            const ravlin::DirListing& listing = result.listing;
            if (listing.error != 0) {
                ++failures;
                if (result.token == 0) {
                    std::fprintf(stderr, "scan_pool: %s: cannot be listed\n", root.c_str());
                    return 1;
                }
                continue;
            }
            ++dirs;
            for (const ravlin::DirEntry& e : listing.entries) {
                std::string_view name = listing.Name(e);
                kept.push_back({static_cast<uint32_t>(names.size()),
                                static_cast<uint32_t>(name.size()), e.size, e.lastWrite});
                names.append(name);
                if (e.IsDirectory()) {
                    if (submit && !e.IsMountPoint()) {
                        child.assign(result.path).append("/").append(name);
                        pool.Submit(child, dirs);
                    }
                } else {
                    ++files;
                    bytes += e.size;
                }
            }
        }
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "threads %u: %llu directories, %llu files, %llu bytes, %zu entries kept, "
        "%llu failures; %.3f s, %.3f s of it in Next\n",
        threads, static_cast<unsigned long long>(dirs), static_cast<unsigned long long>(files),
        static_cast<unsigned long long>(bytes), kept.size(),
        static_cast<unsigned long long>(failures), seconds, inNext);
    return 0;
}
