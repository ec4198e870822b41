// The catalog model on catalogs built in memory: paths, totals, the
// directory tree, the whole-volume rule, disk figures, full sizes, display
// order, and the listing of catalog files.
#include "catalog/catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "catalog/tests/catalog_builder.h"
#include "text/tests/temp_dir.h"

namespace ravlin {
namespace {

using test::BuildDirs;
using test::BuildInfo;
using test::Disk1Views;
using test::Dos;
using ::testing::ElementsAre;

// Checks the catalog model against small catalogs whose expected figures can be worked out by
// hand. Most tests build views with BuildDirs and BuildInfo, call one function and compare the
// whole result, often over a table of cases whose root or label is printed on failure. The fixture
// at the end uses real files in a temporary directory instead, for the functions that list and
// find catalog files.
TEST(DirectoryPathTest, JoinsWithTheSeparatorOfTheRoot) {
    struct Case {
        std::string root;
        std::string expected;  // path of row 2 (root -> a -> b)
    };
    // The root's own form selects the separator: drive and share roots join with backslashes,
    // roots that start with a slash join with slashes. A root of "/" must not get a second slash.
    const Case cases[] = {
        {"C:", "C:\\a\\b\\"},
        {"C:\\DOCS", "C:\\DOCS\\a\\b\\"},
        {"\\\\server\\share", "\\\\server\\share\\a\\b\\"},
        {"/media/usb0", "/media/usb0/a/b/"},
        {"/", "/a/b/"},
    };
    for (const Case& c : cases) {
        const View dirs = BuildDirs({{c.root, 0, {}}, {"a", 0, {}}, {"b", 1, {}}});
        EXPECT_EQ(DirectoryPath(dirs, 2), c.expected) << c.root;
    }
    const View root = BuildDirs({{"/", 0, {}}});
    EXPECT_EQ(DirectoryPath(root, 0), "/");
}

TEST(DirectoryPathTest, ADamagedParentEndsTheChainAtTheRoot) {
    // Row 1 claims row 2 as its parent: the chain must not loop.
    const View dirs = BuildDirs({{"/r", 0, {}}, {"a", 2, {}}, {"b", 1, {}}});
    // The way up from b leads to a, whose stored parent is b again. The expected path hangs a
    // directly below the root, so each row appears once.
    EXPECT_EQ(DirectoryPath(dirs, 2), "/r/a/b/");
}

TEST(DirTotalsTest, Disk1HasTheFiguresAReaderMustFind) {
    const CatalogViews disk1 = Disk1Views();
    const DirTotals t = ComputeDirTotals(disk1.dirs);
    // C:, DOS, WINDOWS, GAMES, SYSTEM
    EXPECT_THAT(t.subdirCount, ElementsAre(4u, 0u, 1u, 0u, 0u));
    // Counts cover the whole subtree: the root's 9 are its own 3 files, 2 in DOS, 2 in WINDOWS and
    // 2 in SYSTEM.
    EXPECT_THAT(t.fileCount, ElementsAre(9u, 2u, 4u, 0u, 2u));
    // Each directory's own bytes are rounded up before they are added: 41 + 32 + 6 + 474 = 553 for
    // the root. Rounding the grand total of 544723 bytes once would give 532 instead. WINDOWS
    // shows 6 + 474 = 480 because SYSTEM lies below it.
    EXPECT_THAT(t.kilobytes, ElementsAre(553u, 32u, 480u, 0u, 474u));
    // A date climbs to every directory above it, so the root shows the date of WIN.INI; GAMES has
    // no files and stays at 0.
    EXPECT_THAT(t.newestDate, ElementsAre(Dos(1997, 12, 31), Dos(1994, 5, 31), Dos(1997, 12, 31), 0,
                                          Dos(1995, 7, 11)));
}

TEST(DirTotalsTest, RoundsEachDirectoryUpAndAddsLargeFilesWhole) {
    const uint64_t big = 5000000000ull;
    const View dirs = BuildDirs({{"/r", 0, {}},
                                 {"A", 0, {{"one", 1, 0}, {"k", 1024, 0}}},
                                 {"B", 1, {{"big", big, Dos(2024, 1, 5)}}}});
    const DirTotals t = ComputeDirTotals(dirs);
    // A's own 1025 bytes round up to 2 and B's 5000000000 to 4882813, so A shows 4882815.
    EXPECT_EQ(t.kilobytes[1], 2u + (big + 1023) / 1024);
    EXPECT_EQ(t.kilobytes[0], t.kilobytes[1]);
    EXPECT_THAT(t.bytes, ElementsAre(big + 1025, big + 1025, big));
    EXPECT_THAT(t.subdirCount, ElementsAre(2u, 1u, 0u));
    EXPECT_EQ(t.newestDate[0], Dos(2024, 1, 5));
}

TEST(DirectoryTreeTest, ChildrenAreInNameOrderIgnoringCaseAndNeverTheRoot) {
    const View dirs = BuildDirs(
        {{"/r", 0, {}}, {"windows", 0, {}}, {"Apps", 0, {}}, {"system", 1, {}}, {"_tmp", 0, {}}});
    const DirectoryTree tree(dirs);
    // The underscore (95) sorts before "a" (97) but after "Z" (90), so having _tmp first also pins
    // down that names are compared in lower case.
    EXPECT_THAT(tree.ChildDirectories(0), ElementsAre(4, 2, 1));
    EXPECT_THAT(tree.ChildDirectories(1), ElementsAre(3));
    EXPECT_TRUE(tree.ChildDirectories(3).empty());
}

TEST(WholeVolumeTest, DriveRootsAndLinuxMountRoots) {
    struct Case {
        std::string root;
        std::string volumeRoot;
        bool whole;
    };
    const Case cases[] = {
        {"C:", "C:\\", true},
        {"C:\\DOCS", "C:\\", false},
        {"/media/usb0", "/media/usb0/", true},
        {"/media/usb0/DCIM", "/media/usb0/", false},
        {"/", "/", true},
        {"", "/", false},
        {"\\\\srv\\share", "", false},
    };
    for (const Case& c : cases) {
        const View dirs = BuildDirs({{c.root, 0, {}}});
        const View info = BuildInfo({{1, c.volumeRoot}});
        EXPECT_EQ(CoversWholeVolume(dirs, info), c.whole) << c.root;
    }
}

TEST(VolumeKilobytesTest, ClusterArithmeticAndTheRulesThatHideTheSize) {
    struct Case {
        const char* what;
        std::string root;
        int32_t sectors, bytes, freeClusters, totalClusters, driveType;
        uint64_t freeK, sizeK;
    };
    // The first case has 8 * 512 = 4096 bytes, or 4 K, per cluster, so 1000 free clusters make
    // 4000 and 2000 in total make 8000. In the second, 3 * 512 = 1536 bytes round up to 2 K. The
    // saturated figure in the last case is 2^62.
    const Case cases[] = {
        {"whole drive", "C:", 8, 512, 1000, 2000, 3, 4000, 8000},
        {"half a kilobyte rounds up", "C:", 1, 512, 3, 3, 3, 2, 2},
        {"subtree shows no size", "C:\\DOCS", 4, 512, 20000, 50000, 3, 40000, 0},
        {"CD without geometry", "D:", 1, 2048, 0, 65535, 5, 0, 0},
        {"large volume in 64 bits", "/mnt", 1 << 20, 512, 1 << 30, 2000000000, 3,
         (uint64_t{1} << 49), 1000000000ull * (1 << 19) * 2},
        // Figures of a damaged "info" whose products pass 64 bits saturate
        // rather than wrap (or overflow, which is undefined).
        {"products past 64 bits", "/mnt", INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 3,
         uint64_t{INT64_MAX} / 2 + 1, uint64_t{INT64_MAX} / 2 + 1},
    };
    for (const Case& c : cases) {
        const View dirs = BuildDirs({{c.root, 0, {}}});
        // The position of each row carries its meaning, so the five rows must stay in this order.
        const View info = BuildInfo({{c.sectors, c.root == "/mnt" ? "/mnt/" : "C:\\"},
                                     {c.bytes, ""},
                                     {c.freeClusters, ""},
                                     {c.totalClusters, ""},
                                     {c.driveType, ""}});
        const VolumeKilobytes k = ComputeVolumeKilobytes(info, dirs);
        EXPECT_EQ(k.freeKilobytes, c.freeK) << c.what;
        EXPECT_EQ(k.sizeKilobytes, c.sizeK) << c.what;
    }
    // Rows that "info" lacks and an empty "dirs" view must give zeros, not an exception.
    const VolumeKilobytes none = ComputeVolumeKilobytes(BuildInfo({{8, ""}, {512, ""}}), View());
    EXPECT_EQ(none.freeKilobytes, 0u);
    EXPECT_EQ(none.sizeKilobytes, 0u);
}

TEST(FileSizeTest, FullSizesWithAndWithoutSize2g) {
    const View dirs = BuildDirs({{"/r",
                                  0,
                                  {{"small", 1234, 0},
                                   {"two-gib", 1ull << 31, 0},
                                   {"five-g", 5000000000ull, 0},
                                   {"max32", 4294967295ull, 0}}}});
    const View files = Props().files(dirs[0]).GetView();
    // BuildDirs stores the low 32 bits in "size" and everything from bit 31 up in "size2g", so bit
    // 31 is in both and must count once. For 5000000000 that is 705032704 and 2; for 2^31 it is a
    // negative "size" and 1.
    EXPECT_EQ(FullFileSize(files[0]), 1234u);
    EXPECT_EQ(FullFileSize(files[1]), 1ull << 31);
    EXPECT_EQ(FullFileSize(files[2]), 5000000000ull);
    EXPECT_EQ(FullFileSize(files[3]), 4294967295ull);
    // A catalog written on Windows has no "size2g": "size" reads unsigned.
    View windows;
    windows.Add(Props().name["big"] + Props().size[-1]);
    EXPECT_EQ(FullFileSize(windows[0]), 4294967295ull);
}

TEST(DisplayOrderTest, SizeOrdersByTrueSizeInBothDirections) {
    const View dirs = BuildDirs({{"/r",
                                  0,
                                  {{"a", 5000000000ull, 3},
                                   {"b", 10, 2},
                                   {"c", 3000000000ull, 1},
                                   {"d", 10, 1},
                                   {"e", 2147483647ull, 9}}}});
    const View files = Props().files(dirs[0]).GetView();
    auto names = [](const View& view) {
        std::string out;
        for (int32_t i = 0; i < view.GetSize(); ++i) out += Props().name(view[i]).GetString();
        return out;
    };
    // The size of c does not fit a signed 32-bit integer and is stored as a negative number.
    // Sorting on the raw column would put it first instead of after e.
    EXPECT_EQ(names(FilesInDisplayOrder(files, SortKey::Size, false)), "bdeca");
    // Reversed: largest first; equal sizes still ascending on the rest.
    EXPECT_EQ(names(FilesInDisplayOrder(files, SortKey::Size, true)), "acebd");
    EXPECT_EQ(names(FilesInDisplayOrder(files, SortKey::Date, false)), "cdbae");
    EXPECT_EQ(names(FilesInDisplayOrder(files, SortKey::Name, true)), "edcba");
}

class CatalogDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = temp_.Path(); }
    // Any directory within name must exist already, as a failure to create the file is not
    // reported here.
    void Touch(const std::string& name) { std::ofstream(dir_ + "/" + name) << "x"; }

    test::TempDir temp_;
    std::string dir_;
};

TEST_F(CatalogDirectoryTest, ListsRegularRvcFilesInAnyCaseSortedWithoutDotNames) {
    for (const char* name : {"b.rvc", "A.RVC", "_x.Rvc", ".hidden.rvc", "notes.txt", "rvc", ".rvc"})
        Touch(name);
    ::mkdir((dir_ + "/dir.rvc").c_str(), 0755);
    // A directory with a matching name is left out, as are "rvc", which has no dot, and ".rvc",
    // which has nothing before it.
    EXPECT_THAT(ListCatalogFiles(dir_), ElementsAre("_x.Rvc", "A.RVC", "b.rvc"));
}

TEST_F(CatalogDirectoryTest, FindsACatalogExactlyFirstThenIgnoringCase) {
    Touch("DISK1.RVC");
    Touch("photos.rvc");
    EXPECT_EQ(FindCatalogFile("disk1", dir_).value_or(""), "DISK1.RVC");
    EXPECT_EQ(FindCatalogFile("photos", dir_).value_or(""), "photos.rvc");
    EXPECT_FALSE(FindCatalogFile("gone", dir_).has_value());
    // Never outside the catalog directory.
    ::mkdir((dir_ + "/sub").c_str(), 0755);
    Touch("sub/inner.rvc");
    EXPECT_FALSE(FindCatalogFile("sub/inner", dir_).has_value());
    // Created last on purpose: until now "photos.rvc" was the only candidate, and with both
    // present the exact spelling has to win.
    Touch("Photos.rvc");
    EXPECT_EQ(FindCatalogFile("Photos", dir_).value_or(""), "Photos.rvc");
}

}  // namespace
}  // namespace ravlin
