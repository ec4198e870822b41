#include "platform/posix/dirpool.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/posix/tests/tree_util.h"

namespace ravlin {
namespace {

using treetest::TempTree;

int IgnoreCase(std::string_view x, std::string_view y) {
    return strcasecmp(std::string(x).c_str(), std::string(y).c_str());
}

// A breadth-first walk as the scanner does it: every directory met is
// submitted in turn, mount points are not entered, and each result is
// written out as one line per entry.
std::vector<std::string> Walk(const std::string& root, DirPoolOptions options,
                              const std::function<void(const DirResult&)>& onResult = {}) {
    DirPool pool(std::move(options));
    std::vector<std::string> lines;
    uint64_t nextToken = 0;
    pool.Submit(root, nextToken++);
    DirResult result;
    while (pool.Next(result)) {
        if (onResult) onResult(result);
        lines.push_back("#" + std::to_string(result.token) + " " + result.path +
                        " error=" + std::to_string(result.listing.error));
        for (const DirEntry& e : result.listing.entries) {
            std::string name(result.listing.Name(e));
            char facts[96];
            std::snprintf(facts, sizeof facts, " flags=%u size=%llu time=%lld", e.flags,
                          static_cast<unsigned long long>(e.size),
                          static_cast<long long>(e.lastWrite));
            lines.push_back("  " + name + facts);
            if (e.IsDirectory() && !e.IsMountPoint())
                pool.Submit(result.path + "/" + name, nextToken++);
        }
    }
    return lines;
}

// A few thousand entries in a tree of varied depth and fan-out.
void BuildTree(const TempTree& tree) {
    std::vector<std::string> dirs = {""};
    for (int i = 1; i < 240; ++i) {
        std::string parent = dirs[(i * 7919) % dirs.size()];
        std::string dir = (parent.empty() ? "" : parent + "/") + "d" + std::to_string(i);
        tree.Dir(dir);
        dirs.push_back(dir);
    }
    for (int i = 0; i < 3000; ++i) {
        const std::string& dir = dirs[(i * 104729) % dirs.size()];
        std::string name = (i % 5 == 0 ? "F" : "f") + std::to_string(i) + (i % 11 == 0 ? " x" : "");
        tree.File((dir.empty() ? "" : dir + "/") + name, uint64_t{1} << (i % 34),
                  800000000 + i * 1000);
    }
}

TEST(DirPool, EveryThreadCountGivesTheSameWalk) {
    TempTree tree;
    BuildTree(tree);
    NameCompare compare = IgnoreCase;
    struct Variant {
        const char* name;
        NameCompare compare;
    } variants[] = {{"file system order", {}}, {"sorted", compare}};
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        DirPoolOptions single;
        single.threads = 1;
        single.compare = v.compare;
        std::vector<std::string> expected = Walk(tree.Root(), single);
        ASSERT_GT(expected.size(), 3000u + 240u);
        for (unsigned threads : {2u, 8u}) {
            for (size_t ahead : {size_t{1}, size_t{3}, size_t{2048}}) {
                SCOPED_TRACE("threads " + std::to_string(threads) + ", ahead " +
                             std::to_string(ahead));
                DirPoolOptions options;
                options.threads = threads;
                options.maxAhead = ahead;
                options.compare = v.compare;
                EXPECT_EQ(Walk(tree.Root(), options), expected);
            }
        }
    }
}

TEST(DirPool, ResultsComeInBreadthFirstOrderOfSubmission) {
    TempTree tree;
    tree.Dir("Y");
    tree.Dir("X");
    tree.Dir("X/Z");
    tree.File("X/Z/deep");
    DirPoolOptions options;
    options.compare = IgnoreCase;
    for (unsigned threads : {1u, 4u}) {
        options.threads = threads;
        std::vector<std::string> paths;
        Walk(tree.Root(), options, [&](const DirResult& r) { paths.push_back(r.path); });
        EXPECT_THAT(paths, testing::ElementsAre(tree.Root(), tree.Path("X"), tree.Path("Y"),
                                                tree.Path("X/Z")));
    }
}

TEST(DirPool, DirectoriesThatVanishOrTurnIntoLinksAreReportedAndTheWalkGoesOn) {
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        TempTree tree;
        tree.Dir("a");
        tree.Dir("b");
        tree.Dir("c");
        tree.File("c/kept");
        tree.Dir("elsewhere");
        tree.File("elsewhere/must-not-appear");
        DirPoolOptions options;
        options.threads = threads;
        options.compare = IgnoreCase;
        std::vector<std::pair<std::string, int>> seen;
        Walk(tree.Root(), options, [&](const DirResult& r) {
            seen.emplace_back(r.path, r.listing.error);
            if (r.path == tree.Path("b")) {
                EXPECT_THAT(r.listing.entries, testing::IsEmpty());
            }
            if (r.path == tree.Root()) {
                // After the root was listed and before its subdirectories are:
                // one is removed, one replaced by a link to another directory.
                ASSERT_EQ(rmdir(tree.Path("a").c_str()), 0);
                ASSERT_EQ(rmdir(tree.Path("b").c_str()), 0);
                tree.Link("b", "elsewhere");
            }
        });
        ASSERT_EQ(seen.size(), 5u);
        EXPECT_EQ(seen[1], std::pair(tree.Path("a"), ENOENT));
        EXPECT_EQ(seen[2].first, tree.Path("b"));
        EXPECT_THAT(seen[2].second, testing::AnyOf(ELOOP, ENOTDIR));
        EXPECT_EQ(seen[3], std::pair(tree.Path("c"), 0));
    }
}

TEST(DirPool, AbortEndsTheResultsAtOnce) {
    TempTree tree;
    BuildTree(tree);
    for (unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        DirPoolOptions options;
        options.threads = threads;
        DirPool pool(options);
        pool.Submit(tree.Root(), 0);
        DirResult result;
        ASSERT_TRUE(pool.Next(result));
        uint64_t token = 1;
        for (const DirEntry& e : result.listing.entries)
            if (e.IsDirectory())
                pool.Submit(tree.Root() + "/" + std::string(result.listing.Name(e)), token++);
        ASSERT_GT(pool.Pending(), 1u);
        ASSERT_TRUE(pool.Next(result));
        pool.Abort();
        EXPECT_FALSE(pool.Next(result));
        EXPECT_TRUE(pool.Aborted());
    }
}

TEST(DirPool, AnEmptyPoolHasNoResults) {
    for (unsigned threads : {1u, 3u}) {
        DirPoolOptions options;
        options.threads = threads;
        DirPool pool(options);
        DirResult result;
        EXPECT_FALSE(pool.Next(result));
        pool.Submit("/nonexistent-ravlin-path", 42);
        ASSERT_TRUE(pool.Next(result));
        EXPECT_EQ(result.token, 42u);
        EXPECT_EQ(result.listing.error, ENOENT);
        EXPECT_FALSE(pool.Next(result));
    }
}

}  // namespace
}  // namespace ravlin
