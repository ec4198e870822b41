// The storage object: top-level views by description, restructuring,
// views that outlive their storage, and catalog files written by another
// writer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/tests/persist_test_util.h"

namespace ravlin {
namespace {

// Both texts are compared with Description() character by character, so they must be spelled just
// as the storage gives them back, without blanks.
const char* kCats = "cats[name:S,size:I,free:I,date:I]";
const char* kPrefs = "prefs[b:B,i:I,s:S]";

std::string Fixture(const char* name) {
    return std::string(RAVLIN_TESTDATA_DIR) + "/engine/" + name;
}

// Every test gets its own fixture object and so its own directory. Reopening within a test finds
// the same test.dat, while nothing carries over to the next test.
class StorageTest : public ::testing::Test {
  protected:
    // In "storage = Open()" the new storage is constructed before the old one is destroyed. It can
    // therefore see only what was committed by then, which is why the tests commit before they
    // reopen.
    std::unique_ptr<Storage> Open(int mode = Storage::kReadWrite) {
        return std::make_unique<Storage>(dir.File("test.dat").c_str(), mode);
    }
    TempDir dir;
    StringProperty name{"name"};
    IntProperty size{"size"};
    IntProperty free{"free"};
    IntProperty date{"date"};
};

TEST_F(StorageTest, GetAsDefinesViewsInOrder) {
    auto storage = Open();
    EXPECT_EQ(storage->GetAs(kCats).GetSize(), 0);
    EXPECT_EQ(storage->GetAs(kPrefs).GetSize(), 0);
    EXPECT_EQ(storage->Description(), std::string(kCats) + "," + kPrefs);
    // Asking again with an unchanged description gives the existing view, so the row added here
    // lands in the view that the commit writes.
    View cats = storage->GetAs(kCats);
    cats.Add(name["DISK1"] + size[8000] + free[4000] + date[7]);
    storage->Commit();
    storage = Open();
    cats = storage->GetAs(kCats);
    storage->GetAs(kPrefs);
    EXPECT_EQ(storage->Description(), std::string(kCats) + "," + kPrefs);
    ASSERT_EQ(cats.GetSize(), 1);
    EXPECT_EQ(name(cats[0]).GetString(), "DISK1");
    EXPECT_EQ(free(cats[0]).GetInt(), 4000);
}

TEST_F(StorageTest, RedefiningAViewKeepsMatchingProperties) {
    auto storage = Open();
    View cats = storage->GetAs(kCats);
    storage->GetAs(kPrefs);
    cats.Add(name["a"] + size[1] + free[2] + date[3]);
    cats.Add(name["b"] + size[4] + free[5] + date[6]);

    // Dropping free and date keeps both rows: the second still reads "b" and 4. The view stays in
    // its place ahead of prefs.
    View narrow = storage->GetAs("cats[name:S,size:I]");
    EXPECT_EQ(storage->Description(), std::string("cats[name:S,size:I],") + kPrefs);
    ASSERT_EQ(narrow.GetSize(), 2);
    EXPECT_EQ(name(narrow[1]).GetString(), "b");
    EXPECT_EQ(size(narrow[1]).GetInt(), 4);
    EXPECT_EQ(narrow.NumProperties(), 2);

    // Matching is by exact name and type text.
    View moved = storage->GetAs("cats[size:I,date:I,name:I]");
    // Only size comes through from the first row, as 1. The date 3 was lost when the narrow form
    // dropped the column, so the new date column starts at 0. The name column changes from S to I,
    // which makes it another property, and it too starts at 0.
    EXPECT_EQ(size(moved[0]).GetInt(), 1);
    EXPECT_EQ(date(moved[0]).GetInt(), 0);
    EXPECT_EQ(IntProperty("name")(moved[1]).GetInt(), 0);

    View upper = storage->GetAs("CATS[size:I]");
    EXPECT_EQ(storage->Description(), std::string("CATS[size:I],") + kPrefs);
    EXPECT_EQ(upper.GetSize(), 0);

    // A plain name removes the view; an unknown one changes nothing.
    EXPECT_EQ(storage->GetAs("cats").GetSize(), 0);
    // The stored view is spelled CATS by now, so removing it as "cats" shows that removal ignores
    // letter case.
    EXPECT_EQ(storage->Description(), kPrefs);
    storage->GetAs("nothing");
    EXPECT_EQ(storage->Description(), kPrefs);
}

TEST_F(StorageTest, RestructureReachesNestedViews) {
    auto storage = Open();
    View dirs = storage->GetAs("dirs[name:S,files[name:S]]");
    ViewProperty files("files");
    // Directory d gets d files, so the three rows cover an empty nested view, one with a single
    // row and one with two.
    for (int d = 0; d < 3; ++d) {
        dirs.Add(name[("d" + std::to_string(d)).c_str()]);
        // The inner view is a handle on the stored rows: what is added through it is found again
        // after the commit and the reopening.
        View inner = files(dirs[d]).GetView();
        for (int f = 0; f < d; ++f) inner.Add(name[("f" + std::to_string(f)).c_str()]);
    }
    storage->Commit();
    storage = Open();
    // Only the nested description gains a field. Every nested view must take it on, keeping its
    // row count and names and reading 0 for the new size.
    dirs = storage->GetAs("dirs[name:S,files[name:S,size:I]]");
    for (int d = 0; d < 3; ++d) {
        View inner = files(dirs[d]).GetView();
        ASSERT_EQ(inner.GetSize(), d);
        for (int f = 0; f < d; ++f) {
            EXPECT_EQ(name(inner[f]).GetString(), "f" + std::to_string(f));
            EXPECT_EQ(size(inner[f]).GetInt(), 0);
        }
    }
    // The value is set through temporary views, with nothing assigned back to the parent row. The
    // last reopening uses ViewRef and so restructures nothing, which means the 77 and its column
    // must both come from the file.
    size(files(dirs[2]).GetView()[1]).SetInt(77);
    storage->Commit();
    storage = Open(Storage::kReadOnly);
    dirs = storage->ViewRef("dirs").GetView();
    EXPECT_EQ(size(files(dirs[2]).GetView()[1]).GetInt(), 77);
}

TEST_F(StorageTest, SetAsStoresACopyWithTheViewsStructure) {
    View memory;
    ViewProperty files("files");
    BytesProperty blob("blob");
    // Row i holds one nested row of size i, so the 11 read from row 11 at the end shows that the
    // nested views were not mixed up.
    for (int i = 0; i < 12; ++i) {
        View inner;
        inner.Add(name["x"] + size[i]);
        memory.Add(name[std::to_string(i).c_str()] + files[inner]);
    }
    // A property the stored structure lacks is not copied into nested views.
    View extra;
    extra.Add(name["y"] + blob[ValueBuffer("zz", 2)]);
    {
        auto storage = Open();
        View stored = storage->SetAs("dirs", memory);
        EXPECT_EQ(storage->Description(), "dirs" + memory.Description());
        files(stored[0]).SetView(extra);
        // The two properties are name and size, as in the stored structure. With blob copied as
        // well there would be three.
        EXPECT_EQ(files(stored[0]).GetView().NumProperties(), 2);
        storage->Commit();
    }
    auto storage = Open(Storage::kReadOnly);
    View dirs = storage->ViewRef("dirs").GetView();
    ASSERT_EQ(dirs.GetSize(), 12);
    EXPECT_EQ(name(files(dirs[0]).GetView()[0]).GetString(), "y");
    EXPECT_EQ(size(files(dirs[11]).GetView()[0]).GetInt(), 11);
}

TEST_F(StorageTest, ViewsOutliveTheirStorage) {
    View cats, inner;
    {
        auto storage = Open();
        storage->GetAs("dirs[name:S,files[size:I]]").Add(name["root"]);
        View dirs = storage->ViewRef("dirs").GetView();
        ViewProperty("files")(dirs[0]).GetView().Add(size[5]);
        cats = storage->GetAs(kCats);
        cats.Add(name["a"] + size[1]);
        cats.Add(name["b"] + size[2]);
        storage->Commit();
        // The handle is taken after the commit, and both the storage and the dirs view it came
        // from are gone at the end of this block.
        inner = ViewProperty("files")(dirs[0]).GetView();
    }
    ASSERT_EQ(cats.GetSize(), 2);
    EXPECT_EQ(name(cats[1]).GetString(), "b");
    EXPECT_EQ(size(inner[0]).GetInt(), 5);
    // A view without its storage can still grow, not just be read. The row goes to memory, as no
    // storage is left to commit it.
    cats.Add(name["c"]);
    EXPECT_EQ(cats.GetSize(), 3);
}

// The fixture's other tests open a file that does not exist yet for writing and start out empty.
// With read-only access the same situation is an error.
TEST_F(StorageTest, MissingFileReadOnlyIsNotFound) {
    try {
        Storage storage(dir.File("none.dat").c_str(), Storage::kReadOnly);
        FAIL() << "expected a FileException";
    } catch (const FileException& e) {
        EXPECT_EQ(e.cause(), FileException::Cause::notFound);
    }
}

// The three forms of the same catalog, written by another writer.
TEST(CatalogFixtureTest, AllThreeFormsReadTheSame) {
    StringProperty name("name");
    IntProperty parent("parent"), size("size"), date("date"), i("i");
    StringProperty s("s");
    ViewProperty files("files");
    // The parent is a row number in the same table: SYSTEM has 2, the row of WINDOWS, and C: at
    // row 0 names itself.
    struct Dir {
        const char* name;
        int parent;
        std::vector<std::pair<const char*, int>> files;
    };
    std::vector<Dir> expected = {
        {"C:", 0, {{"AUTOEXEC.BAT", 412}, {"CONFIG.SYS", 230}, {"IO.SYS", 40566}}},
        {"DOS", 0, {{"EDIT.COM", 413}, {"MEM.EXE", 32150}}},
        {"WINDOWS", 0, {{"SYSTEM.INI", 2016}, {"WIN.INI", 4120}}},
        {"GAMES", 0, {}},
        {"SYSTEM", 2, {{"GDI.EXE", 220800}, {"USER.EXE", 264016}}},
    };
    for (const char* file : {"DISK1.rvc", "DISK1BE.rvc", "DISK1ST.rvc"}) {
        SCOPED_TRACE(file);
        Storage storage(Fixture(file).c_str(), Storage::kReadOnly);
        EXPECT_EQ(storage.Description(),
                  "dirs[name:S,parent:I,files[name:S,size:I,date:I]],info[i:I,s:S]");
        View dirs = storage.ViewRef("dirs").GetView();
        // A view the storage does not have comes back with no rows instead of an error, so the
        // size is asserted before any row is indexed.
        ASSERT_EQ(dirs.GetSize(), 5);
        for (int d = 0; d < 5; ++d) {
            EXPECT_EQ(name(dirs[d]).GetString(), expected[d].name);
            EXPECT_EQ(parent(dirs[d]).GetInt(), expected[d].parent);
            View inner = files(dirs[d]).GetView();
            // This has to stop the test on a mismatch, because the loop below runs to the stored
            // size and indexes the expected list with it. GAMES, with no files, skips the loop.
            ASSERT_EQ(inner.GetSize(), static_cast<int>(expected[d].files.size()));
            for (int f = 0; f < inner.GetSize(); ++f) {
                EXPECT_EQ(name(inner[f]).GetString(), expected[d].files[f].first);
                EXPECT_EQ(size(inner[f]).GetInt(), expected[d].files[f].second);
            }
        }
        // 1997-12-31 as a DOS date: (17 << 9) | (12 << 5) | 31.
        EXPECT_EQ(date(files(dirs[2]).GetView()[1]).GetInt(), (17 << 9) | (12 << 5) | 31);
        View info = storage.ViewRef("info").GetView();
        ASSERT_EQ(info.GetSize(), 8);
        int values[] = {8, 512, 1000, 2000, 3, 439041101, 12, 0};
        for (int r = 0; r < 8; ++r) EXPECT_EQ(i(info[r]).GetInt(), values[r]);
        EXPECT_EQ(s(info[0]).GetString(), "C:\\");
        EXPECT_EQ(s(info[1]).GetString(), "DATA");
        EXPECT_EQ(s(info[2]).GetString(), "FAT");
        EXPECT_EQ(s(info[7]).GetString(), "");
    }
}

TEST(CatalogFixtureTest, SubtreeCatalogAndIndex) {
    Storage docs(Fixture("DOCS.rvc").c_str(), Storage::kReadOnly);
    View dirs = docs.ViewRef("dirs").GetView();
    ASSERT_EQ(dirs.GetSize(), 1);
    EXPECT_EQ(StringProperty("name")(dirs[0]).GetString(), "D:\\DOCS");
    EXPECT_EQ(IntProperty("parent")(dirs[0]).GetInt(), 0);
    View files = ViewProperty("files")(dirs[0]).GetView();
    ASSERT_EQ(files.GetSize(), 2);
    // The name is compared byte for byte, with C9 as a single byte for the accented letter; in
    // UTF-8 it would take two. Each escape ends where it should because neither S nor the full
    // stop is a hexadecimal digit.
    EXPECT_EQ(StringProperty("name")(files[1]).GetString(), "R\xC9SUM\xC9.DOC");
    EXPECT_EQ(IntProperty("size")(files[1]).GetInt(), 9216);

    Storage index(Fixture("ravlin.dat").c_str(), Storage::kReadOnly);
    View cats = index.ViewRef("cats").GetView();
    ASSERT_EQ(cats.GetSize(), 2);
    EXPECT_EQ(StringProperty("name")(cats[1]).GetString(), "GONE");
    EXPECT_EQ(IntProperty("size")(cats[1]).GetInt(), 1440);
    View prefs = index.ViewRef("prefs").GetView();
    ASSERT_EQ(prefs.GetSize(), 5);
    ValueBuffer placement;
    BytesProperty("b")(prefs[0]).GetBytes(placement);
    ASSERT_EQ(placement.Length(), 22u);
    // The first byte repeats the length, 22. It is looked at only once the length is known to
    // match, so the buffer cannot be empty here.
    EXPECT_EQ(placement.Data()[0], 22);
}

// A catalog copied and committed again keeps its byte order and reads back
// the same.
TEST(CatalogFixtureTest, CommittedCopiesReadTheSame) {
    TempDir dir;
    for (const char* file : {"DISK1.rvc", "DISK1BE.rvc", "DISK1ST.rvc"}) {
        std::string path = dir.File(file);
        std::ifstream in(Fixture(file), std::ios::binary);
        std::vector<uint8_t> original(std::istreambuf_iterator<char>(in), {});
        // The storage commits to this copy, so the shared fixture stays as it is for the other
        // tests.
        dir.Write(file, original);
        {
            Storage storage(path.c_str(), Storage::kReadWrite);
            // Nothing was changed, but a commit still writes the tree and the header anew, so the
            // file read below is not simply the copied one.
            storage.Commit();
        }
        std::vector<uint8_t> after = dir.Read(file);
        // The first byte tells the byte order: 4A for least significant byte first, 4C for most
        // significant first.
        EXPECT_EQ(after[0], original[0]) << file;
        Storage storage(path.c_str(), Storage::kReadOnly);
        View dirs = storage.ViewRef("dirs").GetView();
        // This is the last file of the last directory, so the nested entries before it must have
        // been read correctly to get here. Its size, 264016 or 0x00040750, would come out as
        // another number with its bytes reversed.
        View system = ViewProperty("files")(dirs[4]).GetView();
        EXPECT_EQ(IntProperty("size")(system[1]).GetInt(), 264016) << file;
    }
}

}  // namespace
}  // namespace ravlin

namespace ravlin {
namespace {

// A property set on a stored view without a restructure lives in memory
// only; the view still outlives its storage with it.
TEST(StorageExtraPropertyTest, PropertyOutsideTheStructureSurvivesClosing) {
    TempDir dir;
    // Declared outside the block so that it still holds the rows when the storage is gone.
    View cats;
    {
        Storage storage(dir.File("x.dat").c_str(), Storage::kReadWrite);
        cats = storage.GetAs("cats[name:S]");
        cats.Add(StringProperty("name")["a"]);
        IntProperty("extra")(cats[0]).SetInt(9);
        EXPECT_EQ(IntProperty("extra")(cats[0]).GetInt(), 9);
        // The commit stands between setting the extra value and the final read, so the value has
        // to survive the writing of the stored columns as well as the closing.
        storage.Commit();
    }
    EXPECT_EQ(StringProperty("name")(cats[0]).GetString(), "a");
    EXPECT_EQ(IntProperty("extra")(cats[0]).GetInt(), 9);
}

}  // namespace
}  // namespace ravlin
