/*
 * Checks one-level directory listings against real trees built in a temporary directory. The tests
 * build a tree, list it and check the error before they trust the entries, often through a map
 * from name to entry. Flags are compared for equality, so an unexpected extra flag fails as well.
 * The permission test may run its check in a child process and the mount test uses a fixture that
 * undoes its mounts; both are skipped where the system does not allow them. Sorted listings are
 * compared with another listing of the same unchanged tree.
 */
#include "platform/posix/dirlist.h"

#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/posix/tests/tree_util.h"

namespace ravlin {
namespace {

using treetest::TempTree;

// The listing as a map from name to entry, for lookups by name.
std::map<std::string, DirEntry> ByName(const DirListing& listing) {
    // Names are copied into the keys, so the map does not depend on the listing's name storage.
    // Looking up an absent name with [] adds a blank entry, so the map's size has to be checked
    // before such lookups.
    std::map<std::string, DirEntry> out;
    for (const DirEntry& e : listing.entries) out[std::string(listing.Name(e))] = e;
    return out;
}

// The outcome is left in listing.error, which says whether the entries mean anything.
DirListing Read(const std::string& path, const ReadOptions& options = {}) {
    DirListing listing;
    ReadDirectory(path, listing, options);
    return listing;
}

TEST(ReadDirectory, KeepsFilesDirectoriesAndHiddenEntriesButNotDotAndDotDot) {
    TempTree tree;
    tree.File("notes.txt", 1234, 981173106);  // 2001-02-03 04:05:06 UTC
    tree.File(".profile", 7);
    tree.Dir("sub");
    tree.File("sub/inner.c", 1);
    tree.File("empty");

    DirListing listing = Read(tree.Root());
    ASSERT_EQ(listing.error, 0);
    auto entries = ByName(listing);
    ASSERT_THAT(entries, testing::SizeIs(4));
    EXPECT_EQ(entries.count("."), 0u);
    EXPECT_EQ(entries.count(".."), 0u);

    EXPECT_EQ(entries["notes.txt"].size, 1234u);
    EXPECT_EQ(entries["notes.txt"].lastWrite, 981173106);
    EXPECT_EQ(entries["notes.txt"].flags, 0u);
    EXPECT_EQ(entries[".profile"].flags, kEntryHidden);
    EXPECT_EQ(entries["sub"].flags, kEntryDirectory);
    EXPECT_EQ(entries["empty"].size, 0u);
    // The C string must end exactly where the length held for the name says, with nothing of
    // another name after it.
    EXPECT_STREQ(listing.NameZ(listing.entries.back()),
                 std::string(listing.Name(listing.entries.back())).c_str());
}

TEST(ReadDirectory, SymbolicLinksAreEntriesOfTheirOwnSizeAndNeverFollowed) {
    TempTree tree;
    tree.Dir("real");
    tree.File("real/big", 1000000);
    // "to-real" leads to a directory, the two loops lead to each other and "self" leads back to
    // the listed directory, so following any of these would show up as a wrong kind, a wrong size
    // or an error.
    tree.Link("to-real", "real");
    tree.Link("loop-a", "loop-b");
    tree.Link("loop-b", "loop-a");
    tree.Link("self", ".");
    tree.Link("dangling", "does/not/exist");

    DirListing listing = Read(tree.Root());
    ASSERT_EQ(listing.error, 0);
    auto entries = ByName(listing);
    ASSERT_THAT(entries, testing::SizeIs(6));
    for (const char* name : {"to-real", "loop-a", "loop-b", "self", "dangling"}) {
        SCOPED_TRACE(name);
        // Equality also rules out the directory flag, which "to-real" and "self" would get if
        // their targets were examined.
        EXPECT_EQ(entries[name].flags, kEntrySymlink);
    }
    // A link's size is the length of the text it holds.
    EXPECT_EQ(entries["to-real"].size, 4u);
    // That is 14 bytes, although the target does not exist.
    EXPECT_EQ(entries["dangling"].size, std::strlen("does/not/exist"));
    EXPECT_EQ(entries["self"].size, 1u);
}

TEST(ReadDirectory, NamesAreTheFileSystemsBytes) {
    TempTree tree;
    // Apart from "/" and NUL, a Linux file name may hold any byte, so blanks at the ends, line
    // breaks, invalid UTF-8 and wildcard characters must all come back unchanged.
    const std::string names[] = {"with blanks  ",
                                 " leading",
                                 "new\nline",
                                 "tab\there",
                                 "\xff\xfe not UTF-8",
                                 "Gr\xc3\xbc\xc3\x9f"
                                 "e.txt",
                                 "back\\slash",
                                 "*?[",
                                 "-dash"};
    // Each file is as long as its name in bytes, so " leading" holds 8 bytes; this ties the size
    // read back to the name it was read for.
    for (const std::string& name : names) tree.File(name, name.size());

    DirListing listing = Read(tree.Root());
    ASSERT_EQ(listing.error, 0);
    auto entries = ByName(listing);
    // Equal counts mean that no name was dropped and that no two were altered into the same text.
    ASSERT_EQ(entries.size(), std::size(names));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(entries.count(name), 1u);
        EXPECT_EQ(entries[name].size, name.size());
    }
}

TEST(ReadDirectory, SizesBeyondFourGigabytesAreKeptWhole) {
    TempTree tree;
    // Cut to 32 bits, this size would come back as 5000000000 - 4294967296 = 705032704.
    tree.File("huge.img", 5000000000ULL);
    DirListing listing = Read(tree.Root());
    ASSERT_EQ(listing.error, 0);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].size, 5000000000ULL);
}

TEST(ReadDirectory, FailuresAreReportedAsErrno) {
    TempTree tree;
    tree.File("plain");
    tree.Dir("real");
    tree.File("real/inside");
    tree.Link("link-to-dir", "real");

    struct Case {
        const char* name;
        std::string path;
        // Any one of these is accepted, since opening a link without following it can fail with
        // either of two codes, depending on the flags and the system.
        std::vector<int> errors;
    } cases[] = {
        {"missing", tree.Path("gone"), {ENOENT}},
        {"not a directory", tree.Path("plain"), {ENOTDIR}},
        {"under a file", tree.Path("plain/below"), {ENOTDIR}},
        // A directory swapped for a link between being seen and being
        // listed is refused, not followed.
        {"symbolic link", tree.Path("link-to-dir"), {ELOOP, ENOTDIR}},
        {"empty path", "", {ENOENT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirListing listing;
        // A listing may be reused, so a failed read must also clear what an earlier one left. Read
        // starts from a fresh listing and could not show this, hence the direct call.
        listing.Add("left over");
        ReadDirectory(c.path, listing);
        EXPECT_THAT(c.errors, testing::Contains(listing.error));
        EXPECT_TRUE(listing.entries.empty());
    }
}

// Runs check with the rights of an ordinary user: as root (where permission
// bits stop nothing) in a child process that has become "nobody". Returns
// check's result, or -1 when no unprivileged user could be taken on.
int AsOrdinaryUser(const std::function<int()>& check) {
    // An ordinary user is already bound by permission bits, so check runs in this process.
    if (geteuid() != 0) return check();
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. The supplementary groups go too, since one of them could still grant access.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
        // _exit leaves out destructors and exit handlers, which belong to the parent and would
        // otherwise run twice. Only eight bits of the result reach the parent and 255 stands for a
        // failed change of user, so check must return 0 to 254.
        _exit(check());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

TEST(ReadDirectory, PermissionsDeniedAreReportedAndEntriesThatCannotBeExaminedAreKept) {
    TempTree tree;
    // The other user has to pass through the root to reach the directories below it.
    ASSERT_EQ(chmod(tree.Root().c_str(), 0755), 0);
    tree.Dir("locked");
    tree.File("locked/secret");
    // The rights are taken away only after the file is inside; without root, nothing could be
    // created there afterwards.
    ASSERT_EQ(chmod(tree.Path("locked").c_str(), 0), 0);
    // Readable but not searchable: the names can be read, the entries not
    // examined.
    tree.Dir("names-only");
    tree.File("names-only/file", 10);
    tree.Dir("names-only/sub");
    ASSERT_EQ(chmod(tree.Path("names-only").c_str(), 0744), 0);

    int outcome = AsOrdinaryUser([&] {
        // A failed EXPECT in a child process would not be counted by the parent, so each check
        // sets a bit of its own and the parent reports them. All four together give 15, well below
        // the reserved 255.
        int faults = 0;
        if (Read(tree.Path("locked")).error != EACCES) faults |= 1;
        DirListing listing = Read(tree.Path("names-only"));
        auto entries = ByName(listing);
        if (listing.error != 0 || entries.size() != 2) faults |= 2;
        if (entries["file"].flags != kEntryNotExamined || entries["file"].size != 0) faults |= 4;
        if (entries["sub"].flags != (kEntryNotExamined | kEntryDirectory)) faults |= 8;
        return faults;
    });
    // This must come before the bit tests: -1 has every bit set and would look like four faults.
    if (outcome < 0) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(outcome & 1, 0) << "a directory without read rights did not fail with EACCES";
    EXPECT_EQ(outcome & 2, 0) << "a readable, unsearchable directory was not read whole";
    EXPECT_EQ(outcome & 4, 0) << "a file that could not be examined was not flagged so";
    EXPECT_EQ(outcome & 8, 0) << "a directory that could not be examined lost its kind";
}

TEST(ReadDirectory, SortsOnNamesWhenGivenAComparisonKeepingEqualNamesInOrder) {
    TempTree tree;
    for (const char* name : {"b", "C", "a", "B", "c", "A"}) tree.File(name);
    // strcasecmp needs terminated strings, which a string_view does not promise, so both sides are
    // copied.
    NameCompare ignoreCase = [](std::string_view x, std::string_view y) {
        return strcasecmp(std::string(x).c_str(), std::string(y).c_str());
    };
    ReadOptions options;
    // The options hold a pointer, so the comparison must outlive the call that reads with it.
    options.compare = &ignoreCase;

    DirListing unsorted = Read(tree.Root());
    DirListing sorted = Read(tree.Root(), options);
    ASSERT_EQ(sorted.entries.size(), 6u);
    // Writing i + 1 < size instead of i < size - 1 keeps the unsigned arithmetic from wrapping
    // when there are no entries.
    for (size_t i = 0; i + 1 < sorted.entries.size(); ++i)
        EXPECT_LE(ignoreCase(sorted.Name(sorted.entries[i]), sorted.Name(sorted.entries[i + 1])),
                  0);
    // Equal names ("a" and "A") keep the order in which the directory holds
    // them, so the result is the same on every run.
    auto firstOf = [](const DirListing& l, std::string_view x, std::string_view y) {
        // Returns whichever of the two names comes first in the listing, so the same question can
        // be put to the sorted and the unsorted one.
        for (const DirEntry& e : l.entries)
            if (l.Name(e) == x || l.Name(e) == y) return std::string(l.Name(e));
        return std::string();
    };
    for (auto [lower, upper] : {std::pair{"a", "A"}, {"b", "B"}, {"c", "C"}})
        EXPECT_EQ(firstOf(sorted, lower, upper), firstOf(unsorted, lower, upper));
}

TEST(ReadDirectory, ASortKeyGivesTheOrderOfTheComparisonAlone) {
    TempTree tree;
    for (const char* name :
         {"abcdefgh", "ABCDEFGH", "abcdefghj", "ABCDEFGHi", "abcdefg", "ab", "Ab", "a", "_x", "Z",
          "z1", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "1", "abcdefgh_", "abcdefgh~",
          // Alike in the first sixteen bytes, or in the second eight only.
          "01 - track one.mp3", "01 - TRACK ONE.MP3", "01 - track one", "01 - track onf",
          "01 - track one.MP3x", "01 - track ONE.mp", "01 - trACK", "01 - trA", "02 - track one"})
        tree.File(name);
    // The engine's order: ASCII letters folded to lower case, every other
    // byte by its value, a prefix first.
    NameCompare folded = [](std::string_view x, std::string_view y) {
        // Working on unsigned char puts bytes from 0x80 up after ASCII; a signed char would make
        // them negative and put them first. Folding to lower case also matters for the order: "_"
        // (0x5F) comes before "Z", which counts as "z" (0x7A).
        auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
        for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
            const int d =
                fold(static_cast<unsigned char>(x[i])) - fold(static_cast<unsigned char>(y[i]));
            if (d != 0) return d;
        }
        return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
    };
    ReadOptions plain;
    plain.compare = &folded;
    ReadOptions keyed = plain;
    // The key covers eight bytes only. "abcdefgh" and "abcdefghj" therefore have equal keys and
    // the comparison has to decide, while "a" and "ab" already differ by key.
    keyed.sortKey = FoldedPrefixKey;
    auto names = [](const DirListing& l) {
        std::vector<std::string> out;
        for (const DirEntry& e : l.entries) out.emplace_back(l.Name(e));
        return out;
    };
    // Names that differ in case only, such as "Ab" and "ab", compare equal; they must keep the
    // directory's order with the key as well as without it.
    EXPECT_EQ(names(Read(tree.Root(), keyed)), names(Read(tree.Root(), plain)));
}

TEST(FoldedPrefixKeyTest, FoldsEveryByteValueAtEveryPlaceAsTheByteWiseRule) {
    // The first byte goes into the highest place, so comparing keys as numbers agrees with
    // comparing bytes from the left. "aB" gives 0x6162000000000000: missing bytes count as 0,
    // which no file name contains, so a prefix sorts first.
    auto expected = [](std::string_view name) {
        uint64_t key = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            auto c = static_cast<unsigned char>(i < name.size() ? name[i] : 0);
            if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
            key = key << 8 | c;
        }
        return key;
    };
    // Starts at 1 because NUL cannot occur in a file name.
    for (int c = 1; c < 256; ++c) {
        for (std::size_t place = 0; place < 9; ++place) {
            // Takes the first "place" bytes of the literal, then the byte under test. The literal
            // holds the neighbours of both letter ranges ("@", "[", "`", "{"), which must not be
            // folded. At place 0 the name has three bytes and needs padding; at place 8 the tested
            // byte is the ninth and must not affect the key.
            std::string name = std::string("aZ@[`{\x7f\x80", place) + static_cast<char>(c) + "Qq";
            EXPECT_EQ(FoldedPrefixKey(name), expected(name)) << c << " at " << place;
        }
    }
    EXPECT_EQ(FoldedPrefixKey(""), 0u);
}

TEST(ReadDirectory, AStopRequestEndsTheListing) {
    TempTree tree;
    tree.File("one");
    // Set before the read begins, so the result does not depend on timing.
    std::atomic<bool> stop{true};
    ReadOptions options;
    options.stop = &stop;
    EXPECT_EQ(Read(tree.Root(), options).error, ECANCELED);
}

// Mounting needs root (and a system that lets it mount): tmpfs only, always
// unmounted again.
class MountedInside : public testing::Test {
  protected:
    void SetUp() override {
        tree_.Dir("other");
        tree_.Dir("bound");
        tree_.Dir("plain");
        // A skip here keeps the test body from running. TearDown still runs, but finds nothing in
        // the list to unmount.
        if (!treetest::MountTmpfs(tree_.Path("other")))
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted_.push_back(tree_.Path("other"));
        // A failed bind mount does not end the setup; the test sees from the length of mounted_
        // that it is missing.
        if (mount(tree_.Path("plain").c_str(), tree_.Path("bound").c_str(), nullptr, MS_BIND,
                  nullptr) == 0)
            mounted_.push_back(tree_.Path("bound"));
    }
    void TearDown() override {
        // Unmounts in reverse order of mounting. MNT_DETACH takes a mount out of the tree even
        // while it is in use, and this happens before tree_ is destroyed.
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it)
            umount2(it->c_str(), MNT_DETACH);
    }

    TempTree tree_;
    std::vector<std::string> mounted_;
};

TEST_F(MountedInside, MountPointsAreFlaggedAndOrdinaryDirectoriesAreNot) {
    DirListing listing = Read(tree_.Root());
    ASSERT_EQ(listing.error, 0);
    auto entries = ByName(listing);
    EXPECT_EQ(entries["other"].flags, kEntryDirectory | kEntryMountPoint);
    EXPECT_EQ(entries["plain"].flags, kEntryDirectory);
    // The checks above need the tmpfs only, so they have already counted when the rest is skipped.
    if (mounted_.size() < 2) GTEST_SKIP() << "no bind mount here";
    // A bind mount of the same file system has the same device number; it is
    // still another mount, and crossing it would list the same files twice.
    EXPECT_EQ(entries["bound"].flags, kEntryDirectory | kEntryMountPoint);
}

}  // namespace
}  // namespace ravlin
