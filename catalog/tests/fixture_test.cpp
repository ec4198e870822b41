// Catalogs and an index written by another writer, as a scan and an index
// made on Windows would be: what the browser must find in them.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "catalog/catalog.h"
#include "catalog/catalog_index.h"
#include "catalog/display_format.h"
#include "catalog/export.h"
#include "catalog/tests/catalog_builder.h"
#include "text/tests/temp_dir.h"

namespace ravlin {
namespace {

using test::Dos;
using ::testing::ElementsAre;

// Each test works on copies in its own temporary folder, so index files and changed file times
// never reach the stored fixtures.
class FixtureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetIntlSettings(IntlSettings{});
        dir_ = temp_.Path();
    }
    // Copies under another name when one is given. A failed ASSERT leaves only this helper, not
    // the test that called it.
    void Copy(const std::string& name, const std::string& as = "") {
        std::ifstream in(std::string(RAVLIN_TESTDATA_DIR) + "/fixtures/" + name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        std::ofstream(dir_ + "/" + (as.empty() ? name : as), std::ios::binary) << in.rdbuf();
    }
    // The buffer may be read only after fclose has completed it, and must be freed here. The
    // heading is the catalog's own title.
    std::string Listing(const OpenCatalog& catalog) {
        char* buffer = nullptr;
        size_t size = 0;
        std::FILE* out = ::open_memstream(&buffer, &size);
        EXPECT_TRUE(WriteListing(catalog, catalog.Title(), out));
        std::fclose(out);
        std::string text(buffer, size);
        std::free(buffer);
        return text;
    }
    // The path lines of a listing, in order.
    static std::vector<std::string> Paths(const std::string& listing) {
        std::vector<std::string> paths;
        std::istringstream lines(listing);
        std::string line;
        // Any text that is not empty will do: it keeps the first line from counting as one that
        // follows a blank line.
        std::string previous = "x";
        while (std::getline(lines, line)) {
            // The first file row also follows a blank line and starts with a blank, so the closing
            // backslash is what tells a path from it. This works only for catalogs with Windows
            // paths.
            if (previous.empty() && line.size() > 1 && line[0] == ' ' && line.back() == '\\')
                paths.push_back(line.substr(1));
            previous = line;
        }
        return paths;
    }

    test::TempDir temp_;
    std::string dir_;
};

TEST_F(FixtureTest, TheThreeFormsOfDisk1ReadTheSame) {
    for (const std::string name : {"DISK1", "DISK1BE", "DISK1ST"}) {
        SCOPED_TRACE(name);
        Copy(name + ".rvc");
        const OpenCatalog catalog(name + ".rvc", dir_);
        EXPECT_EQ(catalog.Title(), "Ravlin - " + name + " - C: [DATA]");
        EXPECT_EQ(catalog.RootLabel(), "[DATA]");
        EXPECT_TRUE(CoversWholeVolume(catalog.Dirs(), catalog.Info()));
        // Each entry covers the whole subtree, in stored order, where WINDOWS comes before GAMES,
        // unlike in the listing. The kilobytes add up figures rounded up per directory: with the
        // sizes listed in ExportTest, WINDOWS has 6 of its own and 474 from SYSTEM, 480, and the
        // root 41 + 32 + 480 = 553, where rounding the sum of all bytes would give 552.
        const DirTotals& t = catalog.Totals();
        EXPECT_THAT(t.subdirCount, ElementsAre(4u, 0u, 1u, 0u, 0u));
        EXPECT_THAT(t.fileCount, ElementsAre(9u, 2u, 4u, 0u, 2u));
        EXPECT_THAT(t.kilobytes, ElementsAre(553u, 32u, 480u, 0u, 474u));
        EXPECT_THAT(t.newestDate, ElementsAre(Dos(1997, 12, 31), Dos(1994, 5, 31),
                                              Dos(1997, 12, 31), 0, Dos(1995, 7, 11)));
        const std::string listing = Listing(catalog);
        EXPECT_THAT(Paths(listing), ElementsAre("C:\\", "C:\\DOS\\", "C:\\GAMES\\", "C:\\WINDOWS\\",
                                                "C:\\WINDOWS\\SYSTEM\\"));
        EXPECT_NE(listing.find("\n       264,016  07/11/95  USER.EXE\n"), std::string::npos);

        // A variable, not the loop's constant, because the function takes the name by reference.
        std::string base = name;
        CatalogStamp stamp;
        EXPECT_FALSE(StampCatalog(base, &stamp, dir_).empty());
        EXPECT_EQ(stamp.freeKilobytes, 4000u);
        EXPECT_EQ(stamp.sizeKilobytes, 8000u);
    }
}

// The catalog starts at a folder, not at the drive's root, so the disk size stays 0 and the root
// is labelled "(root)" instead of with the volume. The name's single byte C9 comes out as the
// UTF-8 pair C3 89.
TEST_F(FixtureTest, ASubtreeCatalogShowsFreeSpaceButNoSizeAndDecodesWindowsNames) {
    Copy("DOCS.rvc");
    const OpenCatalog catalog("DOCS.rvc", dir_);
    EXPECT_EQ(catalog.Title(), "Ravlin - DOCS - D:\\DOCS [WORK]");
    EXPECT_EQ(catalog.RootLabel(), "(root)");
    std::string name = "DOCS";
    CatalogStamp stamp;
    StampCatalog(name, &stamp, dir_);
    EXPECT_EQ(stamp.sizeKilobytes, 0u);
    EXPECT_EQ(stamp.freeKilobytes, 40000u);
    const std::string listing = Listing(catalog);
    EXPECT_EQ(listing,
              "Ravlin - DOCS - D:\\DOCS [WORK]"
              "\n\n D:\\DOCS\\\n"
              "\n        15,360  02/14/97  LETTER.DOC"
              "\n         9,216  06/06/96  R\xC3\x89SUM\xC3\x89.DOC"
              "\n\nDone.\n");
}

TEST_F(FixtureTest, TheIndexDropsRowsOfGoneCatalogsAndKeepsThePlacement) {
    Copy("ravlin.dat");
    // The upper-case extension checks that the file is found in that spelling too.
    Copy("DISK1.rvc", "DISK1.RVC");
    // A fixed time makes the stamp below predictable.
    test::SetLocalWriteTime(dir_ + "/DISK1.RVC", 1997, 2, 14, 10, 30, 0);
    {
        CatalogIndex index(dir_);
        EXPECT_FALSE(index.InMemory());
        EXPECT_EQ(index.Placement().size(), 22u);
        index.RemoveStaleRows(ListCatalogFiles(dir_));
        // Spelt unlike the file on purpose: RefreshCatalog changes the name to the file's own
        // spelling.
        std::string name = "disk1";
        const CatalogFigures figures = index.RefreshCatalog(name);
        EXPECT_EQ(name, "DISK1");
        EXPECT_EQ(figures.kilobytes.sizeKilobytes, 8000u);
        EXPECT_EQ(figures.kilobytes.freeKilobytes, 4000u);
        // Saved on 1997-02-14 at 10:30 local time.
        EXPECT_EQ(figures.stamp, 0x224E53C0u);
        std::string why;
        EXPECT_TRUE(index.Commit(&why)) << why;
    }
    // What the file holds now: the row of the catalog that is gone was
    // dropped, the placement kept, "prefs" has its five rows.
    Storage again((dir_ + "/ravlin.dat").c_str(), 0);
    const View cats = again.ViewRef("cats").GetView();
    ASSERT_EQ(cats.GetSize(), 1);
    EXPECT_EQ(StringProperty("name")(cats[0]).GetString(), "DISK1");
    const View prefs = again.ViewRef("prefs").GetView();
    EXPECT_EQ(prefs.GetSize(), 5);
    ValueBuffer placement;
    BytesProperty("b")(prefs[0]).GetBytes(placement);
    // An ASSERT, since the lines below index into the bytes.
    ASSERT_EQ(placement.Length(), 22u);
    EXPECT_EQ(placement.Data()[0], 22);
    EXPECT_EQ(placement.Data()[14], 40);  // the normal rectangle's left edge
}

TEST_F(FixtureTest, ThePlacementIsReadAndWrittenAsOneBlock) {
    // The length is given because the block holds zero bytes; without it the string would end
    // after the first byte.
    const std::string block(
        "\x16\x00\x00\x00\x01\x00\xff\xff\xff\xff\xff\xff\xff\xff"
        "\x28\x00\x1e\x00\x60\x03\x00\x02",
        22);
    {
        CatalogIndex index(dir_);
        EXPECT_EQ(index.Placement(), "");
        index.SetPlacement(block);
        EXPECT_EQ(index.Placement(), block);
        std::string why;
        EXPECT_TRUE(index.Commit(&why)) << why;
    }
    // Read back twice: through a new CatalogIndex, then straight from the stored view, which shows
    // that the bytes lie in one row unchanged.
    EXPECT_EQ(CatalogIndex(dir_).Placement(), block);
    Storage stored((dir_ + "/ravlin.dat").c_str(), 0);
    ValueBuffer bytes;
    BytesProperty("b")(stored.ViewRef("prefs").GetView()[0]).GetBytes(bytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Length()), block);
}

// StampCatalog returns a text only when it computed the row anew. An empty result can mean a row
// that is still current or a catalog that does not exist, so callers cannot tell these apart by
// it.
TEST_F(FixtureTest, ARowIsRecomputedOnlyWhenTheCatalogFileChanged) {
    Copy("DISK1.rvc");
    CatalogIndex index(dir_);
    std::string name = "DISK1";
    CatalogStamp stamp;
    EXPECT_FALSE(StampCatalog(name, &stamp, dir_).empty());
    EXPECT_TRUE(StampCatalog(name, &stamp, dir_).empty());       // current: not reopened
    const timespec times[2] = {{852076800, 0}, {852076800, 0}};  // 1997-01-01
    // Only the file's time changes, not its contents, and that alone is enough to have the row
    // computed again.
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ + "/DISK1.rvc").c_str(), times, 0), 0);
    EXPECT_FALSE(StampCatalog(name, &stamp, dir_).empty());
    // The year since 1980 is in the top seven bits, here 17.
    EXPECT_EQ(stamp.fileDate >> 9, 1997 - 1980);
    std::string gone = "GONE";
    EXPECT_TRUE(StampCatalog(gone, &stamp, dir_).empty());
    EXPECT_EQ(gone, "GONE");
}

// A file dated before 1980 or after 2107 has the stamp 0, which a new row
// holds too: its figures are still computed.
TEST_F(FixtureTest, ACatalogWithoutADosDateStillGetsItsFigures) {
    // The second value does not fit 32 bits, so this needs a 64-bit time_t; the braces refuse to
    // compile with a narrower one.
    for (const time_t mtime : {time_t{157766400}, time_t{4354819200}}) {  // 1975, 2108
        Copy("DISK1.rvc");
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ + "/DISK1.rvc").c_str(), times, 0), 0);
        CatalogIndex index(dir_);
        std::string name = "DISK1";
        const CatalogFigures figures = index.RefreshCatalog(name);
        EXPECT_EQ(figures.stamp, 0u);
        EXPECT_EQ(figures.kilobytes.sizeKilobytes, 8000u) << mtime;
        EXPECT_EQ(figures.kilobytes.freeKilobytes, 4000u) << mtime;
    }
}

// Catalogs whose names differ in letter case only keep a row each: a.rvc
// never shows A.rvc's figures, and no row changes hands between them.
TEST_F(FixtureTest, CatalogsDifferingInLetterCaseKeepARowEach) {
    // The two names need a file system that tells letter case apart, or the second copy would
    // overwrite the first.
    Copy("DISK1.rvc", "a.rvc");  // 8,000 k disk, 4,000 k free
    Copy("DOCS.rvc", "A.rvc");   // a subtree: no size, 40,000 k free
    const timespec times[2] = {{852076800, 0}, {852076800, 0}};  // the same stamp for both
    for (const char* file : {"a.rvc", "A.rvc"})
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ + "/" + file).c_str(), times, 0), 0);
    // The second run starts from the index the first one committed, and the second pass from rows
    // already in memory. With equal stamps, a row taken from the wrong catalog would pass as
    // current, so the differing free space is what reveals a mix-up.
    for (int run = 0; run < 2; ++run) {
        CatalogIndex index(dir_);
        index.RemoveStaleRows(ListCatalogFiles(dir_));
        for (int pass = 0; pass < 2; ++pass) {
            std::string lower = "a";
            std::string upper = "A";
            EXPECT_EQ(index.RefreshCatalog(lower).kilobytes.freeKilobytes, 4000u) << run << pass;
            EXPECT_EQ(index.RefreshCatalog(upper).kilobytes.freeKilobytes, 40000u) << run << pass;
            EXPECT_EQ(lower, "a");
            EXPECT_EQ(upper, "A");
        }
        std::string why;
        ASSERT_TRUE(index.Commit(&why)) << why;
    }
    {
        // In a block of its own, so the storage is closed before the index is opened and written
        // again below.
        Storage stored((dir_ + "/ravlin.dat").c_str(), 0);
        const View cats = stored.ViewRef("cats").GetView();
        ASSERT_EQ(cats.GetSize(), 2);
        EXPECT_EQ(StringProperty("name")(cats[0]).GetString(), "a");
        EXPECT_EQ(StringProperty("name")(cats[1]).GetString(), "A");
    }
    // Once A.rvc is gone, a row spelt "A" has no file of its own and is
    // dropped; "a" stays.
    ::unlink((dir_ + "/A.rvc").c_str());
    CatalogIndex index(dir_);
    index.RemoveStaleRows(ListCatalogFiles(dir_));
    std::string why;
    ASSERT_TRUE(index.Commit(&why)) << why;
    // The index object is still alive here, so what is read is what Commit wrote, not something
    // left to its destructor.
    Storage after((dir_ + "/ravlin.dat").c_str(), 0);
    const View left = after.ViewRef("cats").GetView();
    ASSERT_EQ(left.GetSize(), 1);
    EXPECT_EQ(StringProperty("name")(left[0]).GetString(), "a");
}

// The constructor does all of it: it moves the damaged file aside, starts an empty index that is
// still backed by a file, and leaves a notice naming the renamed one. The old file is kept, as the
// stat at the end checks.
TEST_F(FixtureTest, ADamagedIndexIsRenamedAndANewOneStarted) {
    // A valid header whose tree lies far past the end of the file.
    std::ofstream(dir_ + "/ravlin.dat", std::ios::binary)
        << std::string("JL\x1a\x80\x00\x00\x10\x00", 8) << std::string(32, 'x');
    CatalogIndex index(dir_);
    EXPECT_FALSE(index.InMemory());
    EXPECT_NE(index.Notice().find("ravlin.dat.damaged"), std::string::npos) << index.Notice();
    EXPECT_EQ(index.Placement(), "");
    struct stat st;
    EXPECT_EQ(::stat((dir_ + "/ravlin.dat.damaged").c_str(), &st), 0);
}

}  // namespace
}  // namespace ravlin
