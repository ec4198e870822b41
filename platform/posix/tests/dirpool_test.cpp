/*
 * Checks that a pool of directory-listing threads delivers the same results in the same order
 * whatever its thread count, its limits and the way it descends. Walk drives a pool from one root
 * until no result is left and turns each listing into text lines, so whole walks can be compared;
 * its hook lets a test record results or change the tree between them. BuildTree supplies a large
 * tree for the comparisons, while small trees serve for order, replaced or vanished directories
 * and mount points. Abort and the empty pool are tested on the pool directly.
 */
#include "platform/posix/dirpool.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/posix/tests/tree_util.h"

namespace ravlin {
namespace {

using treetest::TempTree;

// Names that differ in case only compare equal. The copies supply the terminating NUL that
// strcasecmp needs and a string_view may lack.
int IgnoreCase(std::string_view x, std::string_view y) {
    return strcasecmp(std::string(x).c_str(), std::string(y).c_str());
}

// A breadth-first walk as the scanner does it, writing each result out as
// one line per entry. Unless the pool descends by itself, every directory
// met is submitted in turn, mount points excepted.
std::vector<std::string> Walk(const std::string& root, DirPoolOptions options,
                              const std::function<void(const DirResult&)>& onResult = {},
                              size_t* mostOpenHandles = nullptr) {
    // Must be read before the next line moves the options away.
    bool submitChildren = options.descend == Descend::kNone;
    DirPool pool(std::move(options));
    std::vector<std::string> lines;
    // The root gets token 0 and later submissions count up from there. Tokens are part of the text
    // lines, so a pool that descends by itself must number its directories in the same way to
    // match.
    uint64_t nextToken = 0;
    pool.Submit(root, nextToken++);
    DirResult result;
    // Submitting children inside the loop keeps it going; Next returns false once every submitted
    // directory has been delivered.
    while (pool.Next(result)) {
        // Runs before any child of this result is submitted, so when the pool does not descend by
        // itself, a change the hook makes to the tree is in place before the children are listed.
        if (onResult) onResult(result);
        lines.push_back("#" + std::to_string(result.token) + " " + result.path +
                        " error=" + std::to_string(result.listing.error));
        for (const DirEntry& e : result.listing.entries) {
            std::string name(result.listing.Name(e));
            // With 32-bit flags and 64-bit numbers the text takes at most 69 characters and its
            // NUL, so nothing is cut off.
            char facts[96];
            std::snprintf(facts, sizeof facts, " flags=%u size=%llu time=%lld", e.flags,
                          static_cast<unsigned long long>(e.size),
                          static_cast<long long>(e.lastWrite));
            lines.push_back("  " + name + facts);
            if (submitChildren && ShouldDescend(e, Descend::kSameFileSystem))
                pool.Submit(result.path + "/" + name, nextToken++);
        }
    }
    // Read after the last result, so the figure covers the whole walk.
    if (mostOpenHandles != nullptr) *mostOpenHandles = pool.MostOpenHandles();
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
        // 104729 leaves 89 when divided by 240, the number of directories with the root, and 89
        // shares no factor with 240. Any 240 files in a row therefore reach every directory once,
        // and 3000 files give each one 12 or 13.
        const std::string& dir = dirs[(i * 104729) % dirs.size()];
        // The number makes each name unique even without regard to case, so sorting meets no ties;
        // file 55 becomes "F55 x".
        std::string name = (i % 5 == 0 ? "F" : "f") + std::to_string(i) + (i % 11 == 0 ? " x" : "");
        // Sizes run from 1 byte to 2^33, so some do not fit in 32 bits.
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
        // Guards against comparing walks that are equally short. A full walk has 240 result lines
        // and 3000 + 239 entry lines, 3479 in all.
        ASSERT_GT(expected.size(), 3000u + 240u);
        for (Descend descend : {Descend::kNone, Descend::kSameFileSystem}) {
            for (unsigned threads : {1u, 2u, 8u}) {
                // Bounds on directories and on entries run ahead, tight and
                // loose.
                for (auto [ahead, aheadEntries] :
                     {std::pair<size_t, size_t>{1, 1000000},
                      {3, 1000000},
                      {100000, 10},
                      {DirPoolOptions().maxAhead, DirPoolOptions().maxAheadEntries}}) {
                    SCOPED_TRACE("descend " + std::to_string(static_cast<int>(descend)) +
                                 ", threads " + std::to_string(threads) + ", ahead " +
                                 std::to_string(ahead) + "/" + std::to_string(aheadEntries));
                    DirPoolOptions options;
                    options.threads = threads;
                    options.maxAhead = ahead;
                    // Each directory holds at least 12 files, so with a bound of 10 every single
                    // listing exceeds it, and the walk must still reach its end.
                    options.maxAheadEntries = aheadEntries;
                    options.compare = v.compare;
                    options.descend = descend;
                    // The lines hold tokens, paths, errors and facts in order of delivery, so a
                    // result that overtakes another fails just like a wrong one.
                    EXPECT_EQ(Walk(tree.Root(), options), expected);
                }
            }
        }
    }
}

TEST(DirPool, FewHandlesAndHugeDirectoriesExaminedTogetherGiveTheSameWalk) {
    TempTree tree;
    BuildTree(tree);
    DirPoolOptions single;
    single.threads = 1;
    single.compare = IgnoreCase;
    single.descend = Descend::kSameFileSystem;
    const std::vector<std::string> expected = Walk(tree.Root(), single);
    for (unsigned threads : {1u, 4u}) {
        // One handle: nearly every directory is reached again from the root.
        for (size_t handles : {size_t{1}, size_t{3}, size_t{0}}) {
            // 1 is below the entry count of every directory here, so none is too small for the
            // setting; 0 keeps the default.
            for (size_t together : {size_t{1}, size_t{16}, size_t{0}}) {
                SCOPED_TRACE("threads " + std::to_string(threads) + ", handles " +
                             std::to_string(handles) + ", together " + std::to_string(together));
                // Copying the reference options keeps the order and the way of descending the
                // same, so only the settings under test differ.
                DirPoolOptions options = single;
                options.threads = threads;
                options.maxOpenHandles = handles;
                if (together != 0) options.examineTogetherAbove = together;
                size_t most = 0;
                EXPECT_EQ(Walk(tree.Root(), options, {}, &most), expected);
                // The root keeps its handle besides the bounded ones.
                if (handles != 0) {
                    EXPECT_LE(most, handles + 1);
                }
            }
        }
    }
}

TEST(DirPool, ADirectoryReplacedAfterItsParentWasListedIsNotListed) {
    TempTree tree;
    tree.Dir("a");
    tree.Dir("b");
    tree.File("b/inside");
    tree.Dir("c");
    tree.Dir("c/d");
    tree.File("c/d/inside");
    DirPoolOptions options;
    options.threads = 1;  // lists each directory when the walk reaches it
    options.compare = IgnoreCase;
    options.descend = Descend::kSameFileSystem;
    options.maxOpenHandles = 1;
    std::vector<std::pair<std::string, int>> seen;
    // With one thread and a pool that descends by itself, the hook runs after a directory is
    // delivered and before its subdirectories are opened.
    Walk(tree.Root(), options, [&](const DirResult& r) {
        seen.emplace_back(r.path, r.listing.error);
        if (r.path == tree.Root()) {
            // Another directory of the same name, as a move inside the
            // same file system would leave it.
            ASSERT_EQ(::rename(tree.Path("b").c_str(), tree.Path("b-old").c_str()), 0);
            // The old directory lives on as "b-old", so the new one cannot be given its inode
            // number and the two stay distinguishable.
            tree.Dir("b");
            tree.File("b/other");
        }
        if (r.path == tree.Path("c")) {
            // "c" kept no handle (the root holds the only one): "c/d" is
            // opened through "c" again, which is now another directory.
            ASSERT_EQ(::rename(tree.Path("c").c_str(), tree.Path("c-old").c_str()), 0);
            tree.Dir("c");
            tree.Dir("c/d");
        }
    });
    // The order is root, "a", "b", "c", "c/d", which the indexes below rely on.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[2], std::pair(tree.Path("b"), kDirectoryReplaced));
    // "c" itself succeeds, because it was swapped only after its listing had been delivered.
    EXPECT_EQ(seen[3], std::pair(tree.Path("c"), 0));
    EXPECT_EQ(seen[4], std::pair(tree.Path("c/d"), kDirectoryReplaced));
}

TEST(DirPool, ResultsComeInBreadthFirstOrderOfSubmission) {
    TempTree tree;
    // "Y" is made before "X", so the expected order can only come from the comparison, not from
    // the order of creation.
    tree.Dir("Y");
    tree.Dir("X");
    tree.Dir("X/Z");
    tree.File("X/Z/deep");
    DirPoolOptions options;
    options.compare = IgnoreCase;
    for (Descend descend : {Descend::kNone, Descend::kSameFileSystem}) {
        for (unsigned threads : {1u, 4u}) {
            options.threads = threads;
            options.descend = descend;
            std::vector<std::string> paths;
            std::vector<uint64_t> tokens;
            Walk(tree.Root(), options, [&](const DirResult& r) {
                paths.push_back(r.path);
                tokens.push_back(r.token);
            });
            // "X/Z" comes after "Y": the whole level is delivered before anything below it, which
            // a depth-first walk would reverse.
            EXPECT_THAT(paths, testing::ElementsAre(tree.Root(), tree.Path("X"), tree.Path("Y"),
                                                    tree.Path("X/Z")));
            // A pool that descends by itself counts on from the token given with the root.
            EXPECT_THAT(tokens, testing::ElementsAre(0, 1, 2, 3));
        }
    }
}

TEST(DirPool, DirectoriesThatVanishOrTurnIntoLinksAreReportedAndTheWalkGoesOn) {
    // Workers that descend by themselves could list the subdirectories before
    // the test changes them, so that form runs on one thread only.
    struct Variant {
        unsigned threads;
        Descend descend;
    };
    for (Variant v : {Variant{1, Descend::kNone}, Variant{4, Descend::kNone},
                      Variant{1, Descend::kSameFileSystem}}) {
        SCOPED_TRACE(v.threads);
        unsigned threads = v.threads;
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
        options.descend = v.descend;
        std::vector<std::pair<std::string, int>> seen;
        Walk(tree.Root(), options, [&](const DirResult& r) {
            seen.emplace_back(r.path, r.listing.error);
            // Had the link been followed, the file in "elsewhere" would appear under "b".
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
        // Root, "a", "b", "c" and "elsewhere": a directory that fails still takes its place in the
        // order and does not shift the later ones.
        ASSERT_EQ(seen.size(), 5u);
        EXPECT_EQ(seen[1], std::pair(tree.Path("a"), ENOENT));
        EXPECT_EQ(seen[2].first, tree.Path("b"));
        EXPECT_THAT(seen[2].second, testing::AnyOf(ELOOP, ENOTDIR));
        EXPECT_EQ(seen[3], std::pair(tree.Path("c"), 0));
    }
}

TEST(DirPool, ThePrepareHookSeesEveryListingBeforeTheWalker) {
    TempTree tree;
    BuildTree(tree);
    for (unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        DirPoolOptions options;
        options.threads = threads;
        options.descend = Descend::kSameFileSystem;
        // Adding 1 gives values from 1 to 1000, so an entry left at 0 is noticed. A file written
        // at 800001000 gets 0 + 1 = 1.
        options.prepare = [](DirListing& listing) {
            for (DirEntry& e : listing.entries)
                e.extra = static_cast<uint32_t>(e.lastWrite % 1000) + 1;
        };
        size_t entries = 0;
        Walk(tree.Root(), options, [&](const DirResult& r) {
            for (const DirEntry& e : r.listing.entries) {
                ASSERT_EQ(e.extra, static_cast<uint32_t>(e.lastWrite % 1000) + 1);
                ++entries;
            }
        });
        // Shows that the check above really saw every entry: 3000 files and 239 directories, the
        // root being an entry of no listing.
        EXPECT_EQ(entries, 3000u + 239u);
    }
}

TEST(DirPool, AbortEndsTheResultsAtOnce) {
    TempTree tree;
    BuildTree(tree);
    for (Descend descend : {Descend::kNone, Descend::kSameFileSystem}) {
        for (unsigned threads : {1u, 8u}) {
            SCOPED_TRACE(threads);
            DirPoolOptions options;
            options.threads = threads;
            options.descend = descend;
            DirPool pool(options);
            pool.Submit(tree.Root(), 0);
            DirResult result;
            ASSERT_TRUE(pool.Next(result));
            uint64_t token = 1;
            // All names must be used before the next call of Next, which fills the same result
            // again.
            for (const DirEntry& e : result.listing.entries)
                if (descend == Descend::kNone && e.IsDirectory())
                    pool.Submit(tree.Root() + "/" + std::string(result.listing.Name(e)), token++);
            // More than one directory is still due, so after the next result there is something
            // left for Abort to drop.
            ASSERT_GT(pool.Pending(), 1u);
            ASSERT_TRUE(pool.Next(result));
            pool.Abort();
            // Next must return false although directories were pending, and without waiting for
            // them.
            EXPECT_FALSE(pool.Next(result));
            EXPECT_TRUE(pool.Aborted());
        }
    }
}

TEST(DirPool, DescendingStopsAtMountPointsUnlessToldToCross) {
    TempTree tree;
    tree.Dir("mnt");
    tree.Dir("plain");
    if (!treetest::MountTmpfs(tree.Path("mnt")))
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // Declared after the tree and so destroyed before it: the tmpfs is unmounted before the tree
    // goes away.
    treetest::Unmount unmount{tree.Path("mnt")};
    // Created after mounting, so the file lies in the tmpfs and not in the directory underneath.
    tree.File("mnt/on-tmpfs");
    for (auto [descend, expected] :
         {std::pair{Descend::kSameFileSystem, 2u}, std::pair{Descend::kEverything, 3u}}) {
        DirPoolOptions options;
        options.threads = 4;
        options.descend = descend;
        std::vector<std::string> paths;
        Walk(tree.Root(), options, [&](const DirResult& r) { paths.push_back(r.path); });
        EXPECT_EQ(paths.size(), expected);
        // Gives 0 when the walk stays on one file system (root and "plain") and 1 when it crosses
        // into "mnt" as the third directory.
        EXPECT_EQ(std::count(paths.begin(), paths.end(), tree.Path("mnt")), expected - 2);
    }
}

TEST(DirPool, AnEmptyPoolHasNoResults) {
    for (unsigned threads : {1u, 3u}) {
        DirPoolOptions options;
        options.threads = threads;
        DirPool pool(options);
        DirResult result;
        // Nothing was submitted, so Next must return at once instead of waiting for work.
        EXPECT_FALSE(pool.Next(result));
        // The false result above is not final: the pool takes new work afterwards, and the
        // caller's token comes back unchanged even when the listing fails.
        pool.Submit("/nonexistent-ravlin-path", 42);
        ASSERT_TRUE(pool.Next(result));
        EXPECT_EQ(result.token, 42u);
        EXPECT_EQ(result.listing.error, ENOENT);
        EXPECT_FALSE(pool.Next(result));
    }
}

}  // namespace
}  // namespace ravlin
