// The catalogs and the index in testdata/fixtures were written byte by byte
// by a separate writer, as a scan and an index made on Windows would have
// been. These tests read them through the public interface only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "fuzz/read_everything.h"
#include "text/dos_date.h"
#include "text/tests/temp_dir.h"

namespace ravlin {
namespace {

const std::string kFixtures = std::string(RAVLIN_TESTDATA_DIR) + "/fixtures/";

// One expected file row. The date is the packed DosDate as an integer, without a time.
struct FileEntry {
    const char* name;
    int32_t size;
    int32_t date;
};

// One expected directory row with its files in stored order. The parent is a row number in the
// same list: SYSTEM has 2, the row of WINDOWS, and the first row has 0, itself.
struct DirEntry {
    const char* name;
    int32_t parent;
    std::vector<FileEntry> files;
};

struct InfoEntry {
    int32_t i;
    const char* s;
};

// The properties are matched by name, so kName, kSize and kDate serve the file rows and the index
// rows alike, and kName the directories too.
const StringProperty kName("name");
const IntProperty kParent("parent");
const IntProperty kSize("size");
const IntProperty kDate("date");
const ViewProperty kFiles("files");
const IntProperty kInfoI("i");
const StringProperty kInfoS("s");

void ExpectDirs(const View& dirs, const std::vector<DirEntry>& expected) {
    // ASSERT because the loop indexes `expected` by row; a view with more rows would read past its
    // end. It leaves only this helper: the calling test carries on.
    ASSERT_EQ(dirs.GetSize(), static_cast<int32_t>(expected.size()));
    for (int32_t r = 0; r < dirs.GetSize(); ++r) {
        const DirEntry& dir = expected[static_cast<std::size_t>(r)];
        SCOPED_TRACE(dir.name);
        EXPECT_EQ(kName(dirs[r]).GetString(), dir.name);
        EXPECT_EQ(kParent(dirs[r]).GetInt(), dir.parent);
        View files = kFiles(dirs[r]).GetView();
        // The same guard for the inner loop, once for each directory.
        ASSERT_EQ(files.GetSize(), static_cast<int32_t>(dir.files.size()));
        for (int32_t f = 0; f < files.GetSize(); ++f) {
            const FileEntry& file = dir.files[static_cast<std::size_t>(f)];
            EXPECT_EQ(kName(files[f]).GetString(), file.name);
            EXPECT_EQ(kSize(files[f]).GetInt(), file.size) << file.name;
            EXPECT_EQ(kDate(files[f]).GetInt(), file.date) << file.name;
        }
    }
}

void ExpectInfo(const View& info, const std::vector<InfoEntry>& expected) {
    ASSERT_EQ(info.GetSize(), static_cast<int32_t>(expected.size()));
    for (int32_t r = 0; r < info.GetSize(); ++r) {
        EXPECT_EQ(kInfoI(info[r]).GetInt(), expected[static_cast<std::size_t>(r)].i) << r;
        EXPECT_EQ(kInfoS(info[r]).GetString(), expected[static_cast<std::size_t>(r)].s) << r;
    }
}

// Gives each test a temporary directory and a way to bring a fixture into it.
class FixtureTest : public ::testing::Test {
  protected:
    // A private copy, so that the lock and any accident stay in the test.
    std::string Copy(const std::string& name) {
        std::string path = dir.File(name);
        // Throws if the fixture is missing, which fails the test here instead of later in Storage.
        std::filesystem::copy_file(kFixtures + name, path);
        return path;
    }
    // The fixture object outlives the test body, so a Storage opened there is closed before its
    // directory goes.
    test::TempDir dir;
};

TEST_F(FixtureTest, WholeDriveCatalogReadsTheSameInAllThreeForms) {
    const std::vector<DirEntry> dirs = {
        {"C:",
         0,
         {{"AUTOEXEC.BAT", 412, DosDate{1997, 3, 7}.Pack()},
          {"CONFIG.SYS", 230, DosDate{1997, 3, 7}.Pack()},
          {"IO.SYS", 40566, DosDate{1995, 8, 24}.Pack()}}},
        {"DOS",
         0,
         {{"EDIT.COM", 413, DosDate{1994, 5, 31}.Pack()},
          {"MEM.EXE", 32150, DosDate{1994, 5, 31}.Pack()}}},
        {"WINDOWS",
         0,
         {{"SYSTEM.INI", 2016, DosDate{1997, 11, 2}.Pack()},
          {"WIN.INI", 4120, DosDate{1997, 12, 31}.Pack()}}},
        {"GAMES", 0, {}},
        {"SYSTEM",
         2,
         {{"GDI.EXE", 220800, DosDate{1995, 7, 11}.Pack()},
          {"USER.EXE", 264016, DosDate{1995, 7, 11}.Pack()}}},
    };
    const std::vector<InfoEntry> info = {{8, "C:\\"}, {512, "DATA"},   {1000, "FAT"}, {2000, ""},
                                         {3, ""},     {439041101, ""}, {12, ""},      {0, ""}};
    // The dump of the first file is the reference for the other two. It can show a difference that
    // ExpectDirs and ExpectInfo would not notice, as they look only at the properties they know.
    std::string first;
    for (const char* name : {"DISK1.rvc", "DISK1BE.rvc", "DISK1ST.rvc"}) {
        SCOPED_TRACE(name);
        Storage storage(Copy(name).c_str(), 0);
        ExpectDirs(storage.ViewRef("dirs").GetView(), dirs);
        ExpectInfo(storage.ViewRef("info").GetView(), info);
        std::string dump = fuzzing::DumpStorage(storage);
        // On the first pass the comparison below is of the dump with itself.
        if (first.empty()) first = dump;
        EXPECT_EQ(dump, first);
    }
}

TEST_F(FixtureTest, SubtreeCatalogWithoutParentsAndWithAWindows1252Name) {
    Storage storage(Copy("DOCS.rvc").c_str(), 0);
    View dirs = storage.ViewRef("dirs").GetView();
    // Proves that the column is really absent, so that the zeros ExpectDirs finds below are the
    // default for a missing property and not stored values.
    EXPECT_EQ(dirs.FindProperty(kParent), -1);
    // In Windows-1252 the byte C9 is a capital E with an acute accent; names are compared byte for
    // byte, without conversion to UTF-8. A hex escape runs on for as long as hex digits follow, so
    // the S and the dot after it matter: a letter from A to F there would need the literal split.
    ExpectDirs(dirs, {{"D:\\DOCS",
                       0,  // no "parent" property: it reads 0
                       {{"LETTER.DOC", 15360, DosDate{1997, 2, 14}.Pack()},
                        {"R\xC9SUM\xC9.DOC", 9216, DosDate{1996, 6, 6}.Pack()}}}});
    ExpectInfo(storage.ViewRef("info").GetView(), {{4, "D:\\"},
                                                   {512, "WORK"},
                                                   {20000, "FAT"},
                                                   {50000, ""},
                                                   {3, ""},
                                                   {195948557, ""},
                                                   {12, ""},
                                                   {0, ""}});
}

TEST_F(FixtureTest, IndexHoldsTheCatalogRowsAndTheWindowPlacement) {
    Storage storage(Copy("ravlin.dat").c_str(), 0);
    View cats = storage.ViewRef("cats").GetView();
    // Kept local because only the index has this property; within this test the name hides the C
    // library's free.
    const IntProperty free("free");
    ASSERT_EQ(cats.GetSize(), 2);
    // An index row keeps date and time in one integer: the date in the upper 16 bits, the time in
    // the lower. The shift binds tighter than the OR, so no parentheses are needed. The file rows
    // of the catalogs hold the date alone.
    const int32_t stamp = DosDate{1997, 12, 31}.Pack() << 16 | DosTime{23, 59, 58}.Pack();
    struct {
        const char* name;
        int32_t size, free, date;
    } expected[] = {{"DISK1", 8000, 4000, stamp}, {"GONE", 1440, 0, 0}};
    for (int32_t r = 0; r < 2; ++r) {
        EXPECT_EQ(kName(cats[r]).GetString(), expected[r].name);
        EXPECT_EQ(kSize(cats[r]).GetInt(), expected[r].size);
        EXPECT_EQ(free(cats[r]).GetInt(), expected[r].free);
        EXPECT_EQ(kDate(cats[r]).GetInt(), expected[r].date);
    }

    View prefs = storage.ViewRef("prefs").GetView();
    // Five rows are needed for the fixed indexes below: row 0 holds the placement, and rows 1 to 4
    // must have an empty block.
    ASSERT_EQ(prefs.GetSize(), 5);
    const BytesProperty block("b");
    ValueBuffer placement;
    block(prefs[0]).GetBytes(placement);
    // length 22, flags 0, show command 1, minimized and maximized positions
    // (-1, -1), normal rectangle (40, 54, 683, 536): 16-bit little-endian.
    const std::vector<uint8_t> bytes = {0x16, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x28, 0x00,
                                        0x36, 0x00, 0xAB, 0x02, 0x18, 0x02};
    // Eleven 16-bit words make the 22 bytes that the first word states. The low byte comes first:
    // 683 is 0x02AB and is stored as AB 02, and 536 is 0x0218, stored as 18 02. Comparing vectors
    // checks the length along with the contents.
    EXPECT_EQ(std::vector<uint8_t>(placement.Data(), placement.Data() + placement.Length()), bytes);
    for (int32_t r = 1; r < 5; ++r) {
        // A new buffer for each row, so that nothing read earlier can stand in for a value.
        ValueBuffer empty;
        block(prefs[r]).GetBytes(empty);
        EXPECT_EQ(empty.Length(), 0u) << r;
    }
}

}  // namespace
}  // namespace ravlin
