// Nested tables built on first use, the memory bound of loading, and the
// commit that refuses what loading would refuse.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/file.h"
#include "engine/stored_table.h"
#include "engine/table.h"
#include "engine/tests/persist_test_util.h"

namespace ravlin {
namespace {

using test::ReadWholeFile;

const StringProperty kName("name");
const IntProperty kSize("size");
const IntProperty kParent("parent");
const ViewProperty kFiles("files");

StoreContext* ContextOf(const View& view) {
    return static_cast<TableSequence*>(view.GetSequence())->Stored()->Context();
}

std::string FileName(int d, int f) {
    return "f" + std::to_string(d) + "." + std::to_string(f);
}

// A catalog-shaped file: `dirs` directories of `files` files each.
void WriteDirs(const std::string& path, int dirs, int files) {
    Storage storage(path.c_str(), Storage::kReadWrite);
    View view = storage.GetAs("dirs[name:S,files[name:S,size:I]]");
    for (int d = 0; d < dirs; ++d) {
        view.Add(kName[("d" + std::to_string(d)).c_str()]);
        View inner = kFiles(view[d]).GetView();
        for (int f = 0; f < files; ++f) {
            inner.Add(kName[FileName(d, f).c_str()] + kSize[d * 10 + f]);
        }
    }
    storage.Commit();
}

// Reads every file of every directory in the order given; false at the
// first value that is not what was written.
bool ReadAll(const View& dirs, const std::vector<int>& order, int files) {
    for (int d : order) {
        View inner = kFiles(dirs[d]).GetView();
        if (inner.GetSize() != files) return false;
        for (int f = files - 1; f >= 0; --f) {
            if (kName(inner[f]).GetString() != FileName(d, f)) return false;
            if (kSize(inner[f]).GetInt() != d * 10 + f) return false;
        }
    }
    return true;
}

// A walk out of the file's order (reversed, then depth-first by a stride)
// reads every value right and keeps a bounded number of nested tables:
// those no view holds any more are dropped and built again when asked for.
TEST(LazyTables, AWalkInAnyOrderHoldsABoundedNumberOfTables) {
    TempDir dir;
    std::string path = dir.File("walk.dat");
    const int kDirs = 3000;
    WriteDirs(path, kDirs, 3);
    Storage storage(path.c_str(), Storage::kReadOnly);
    View dirs = storage.ViewRef("dirs").GetView();
    StoreContext* context = ContextOf(dirs);
    EXPECT_LE(context->NumTracked(), 1u);  // loading builds nothing

    std::vector<int> reversed, strided;
    for (int d = kDirs - 1; d >= 0; --d) reversed.push_back(d);
    for (int start = 0; start < 7; ++start) {
        for (int d = start; d < kDirs; d += 7) strided.push_back(d);
    }
    EXPECT_TRUE(ReadAll(dirs, reversed, 3));
    EXPECT_LE(context->NumTracked(), 2 * StoreContext::kKeepBuilt + 1);
    EXPECT_TRUE(ReadAll(dirs, strided, 3));
    EXPECT_LE(context->NumTracked(), 2 * StoreContext::kKeepBuilt + 1);

    // A view that is still held keeps its table, and its values.
    View held = kFiles(dirs[5]).GetView();
    EXPECT_TRUE(ReadAll(dirs, reversed, 3));
    EXPECT_EQ(kName(held[2]).GetString(), FileName(5, 2));
}

// Changed tables are never dropped: their changes reach the file even when
// the walk goes on long after the view that changed them is gone.
TEST(LazyTables, ChangesSurviveAWalkAndACommit) {
    TempDir dir;
    std::string path = dir.File("change.dat");
    const int kDirs = 2000;
    WriteDirs(path, kDirs, 2);
    {
        Storage storage(path.c_str(), Storage::kReadWrite);
        View dirs = storage.ViewRef("dirs").GetView();
        kSize(kFiles(dirs[10]).GetView()[1]).SetInt(-5);
        kFiles(dirs[20]).GetView().Add(kName["extra"]);
        kFiles(dirs[30]).GetView().SetSize(0);
        std::vector<int> all;
        for (int d = 0; d < kDirs; ++d) all.push_back(d);
        std::vector<int> unchanged;
        for (int d : all)
            if (d != 10 && d != 20 && d != 30) unchanged.push_back(d);
        EXPECT_TRUE(ReadAll(dirs, unchanged, 2));
        EXPECT_EQ(storage.Commit(), 1);
        // The tables the commit wrote are built from the new positions.
        EXPECT_TRUE(ReadAll(dirs, unchanged, 2));
        kSize(kFiles(dirs[40]).GetView()[0]).SetInt(4040);
        EXPECT_EQ(storage.Commit(), 1);
    }
    Storage storage(path.c_str(), Storage::kReadOnly);
    View dirs = storage.ViewRef("dirs").GetView();
    EXPECT_EQ(kSize(kFiles(dirs[10]).GetView()[1]).GetInt(), -5);
    EXPECT_EQ(kFiles(dirs[20]).GetView().GetSize(), 3);
    EXPECT_EQ(kName(kFiles(dirs[20]).GetView()[2]).GetString(), "extra");
    EXPECT_EQ(kFiles(dirs[30]).GetView().GetSize(), 0);
    EXPECT_EQ(kSize(kFiles(dirs[40]).GetView()[0]).GetInt(), 4040);
    EXPECT_EQ(kName(kFiles(dirs[1999]).GetView()[1]).GetString(), FileName(1999, 1));
}

// A catalog of four million empty directory rows (about 4 MB): it loads,
// and asking every row for its files builds no more than a bounded number
// of tables.
TEST(LazyTables, FourMillionEmptyDirectoryRowsLoadAndReadInBoundedTables) {
    TempDir dir;
    std::string path = dir.File("many.dat");
    const int32_t kRows = 4000000;
    {
        Storage storage(path.c_str(), Storage::kReadWrite);
        View dirs = storage.GetAs("dirs[name:S,parent:I,files[name:S,size:I]]");
        dirs.SetSize(kRows);
        storage.Commit();
    }
    EXPECT_LT(ReadWholeFile(path).size(), 4100000u);
    Storage storage(path.c_str(), Storage::kReadOnly);
    View dirs = storage.ViewRef("dirs").GetView();
    ASSERT_EQ(dirs.GetSize(), kRows);
    int64_t files = 0;
    for (int32_t d = 0; d < kRows; d += 1) files += kFiles(dirs[d]).GetView().GetSize();
    EXPECT_EQ(files, 0);
    EXPECT_LE(ContextOf(dirs)->NumTracked(), 2 * StoreContext::kKeepBuilt + 1);
}

// A view of 17,000,000 rows of four integers (a catalog of a big volume)
// commits and loads back: the rows a file may hold follow from its size.
TEST(LoadBound, SeventeenMillionRowsOfFourIntegersCommitAndLoad) {
    TempDir dir;
    std::string path = dir.File("big.dat");
    const int32_t kRows = 17000000;
    const IntProperty columns[] = {IntProperty("a"), IntProperty("b"), IntProperty("c"),
                                   IntProperty("d")};
    {
        Storage storage(path.c_str(), Storage::kReadWrite);
        View nas = storage.GetAs("nas[a:I,b:I,c:I,d:I]");
        nas.SetSize(kRows);
        std::vector<int32_t> values(static_cast<std::size_t>(kRows));
        for (int k = 0; k < 4; ++k) {
            for (int32_t r = 0; r < kRows; ++r)
                values[static_cast<std::size_t>(r)] = (r + k) & 0x7F;
            nas.SetInts(columns[k], values.data(), kRows);
        }
        EXPECT_EQ(storage.Commit(), 1);
    }
    Storage storage(path.c_str(), Storage::kReadOnly);
    View nas = storage.ViewRef("nas").GetView();
    ASSERT_EQ(nas.GetSize(), kRows);
    for (int32_t r : {0, 1, 12345, kRows / 2, kRows - 1}) {
        for (int k = 0; k < 4; ++k) EXPECT_EQ(columns[k](nas[r]).GetInt(), (r + k) & 0x7F);
    }
}

// What loading would refuse, a commit refuses before it writes anything:
// the file keeps its committed state and the storage can still commit.
TEST(LoadBound, CommitRefusesWhatLoadingWouldRefuse) {
    TempDir dir;
    std::string path = dir.File("refuse.dat");
    Storage storage(path.c_str(), Storage::kReadWrite);
    storage.GetAs("keep[x:I]").Add(IntProperty("x")[7]);
    storage.Commit();
    const std::string committed = ReadWholeFile(path);

    std::string deep = "x:I";
    for (int level = 0; level < 70; ++level) deep = "v" + std::to_string(level) + "[" + deep + "]";
    struct Case {
        const char* what;
        std::string description;
        int32_t rows;
    } cases[] = {
        {"views nested 70 deep", deep, 1},
        // Default values take no bytes, but every row costs memory to load.
        {"8,000,000 rows of zeros", "zeros[a:I]", 8000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        View view = storage.GetAs(c.description.c_str());
        view.SetSize(c.rows);
        EXPECT_THROW(storage.Commit(), FileException);
        EXPECT_EQ(ReadWholeFile(path), committed);
        std::string name = c.description.substr(0, c.description.find('['));
        storage.GetAs(name.c_str());  // drops the view again
    }
    storage.GetAs("keep[x:I]").Add(IntProperty("x")[8]);
    EXPECT_EQ(storage.Commit(), 1);
    Storage reloaded(path.c_str(), Storage::kReadOnly);
    EXPECT_EQ(reloaded.ViewRef("keep").GetView().GetSize(), 2);
}

// Another program shortens the file while it is open: reading on reports
// the file as changed on disk, and the process lives.
TEST(LazyTables, AFileTruncatedWhileOpenIsReportedAsChanged) {
    TempDir dir;
    std::string path = dir.File("cut.dat");
    WriteDirs(path, 4000, 4);
    Storage storage(path.c_str(), Storage::kReadOnly);
    View dirs = storage.ViewRef("dirs").GetView();
    std::vector<int> some{0, 1, 2};
    ASSERT_TRUE(ReadAll(dirs, some, 4));
    ASSERT_EQ(::truncate(path.c_str(), 16), 0);
    try {
        std::size_t characters = 0;
        for (int d = 0; d < 4000; ++d) {
            View inner = kFiles(dirs[d]).GetView();
            for (int f = 0; f < inner.GetSize(); ++f)
                characters += kName(inner[f]).GetString().size();
        }
        FAIL() << "reading a shortened file went on without an error: " << characters;
    } catch (const FileException& error) {
        EXPECT_EQ(error.cause(), FileException::Cause::changedOnDisk);
    }
}

// Whole columns at once: a stored view's names in the column's bytes and its
// integers as one array, at every width; a derived view or a missing
// property says no, and the caller reads row by row.
TEST(ColumnReads, StoredViewsGiveWholeColumns) {
    TempDir dir;
    std::string path = dir.File("columns.dat");
    const std::vector<int32_t> widths[] = {{0, 0, 0},    {1, 0, 1},     {3, 2, 1, 0},
                                           {-5, 100, 7}, {-300, 20000}, {1 << 20, -7, 3}};
    {
        Storage storage(path.c_str(), Storage::kReadWrite);
        View view = storage.GetAs("v[name:S,files[name:S,size:I]]");
        for (std::size_t k = 0; k < std::size(widths); ++k) {
            view.Add(kName[("d" + std::to_string(k)).c_str()]);
            View inner = kFiles(view[static_cast<int32_t>(k)]).GetView();
            for (int32_t v : widths[k]) inner.Add(kName[std::to_string(v).c_str()] + kSize[v]);
        }
        storage.Commit();
    }
    Storage storage(path.c_str(), Storage::kReadOnly);
    View view = storage.ViewRef("v").GetView();
    for (std::size_t k = 0; k < std::size(widths); ++k) {
        SCOPED_TRACE(k);
        View inner = kFiles(view[static_cast<int32_t>(k)]).GetView();
        std::span<const int32_t> sizes;
        ASSERT_TRUE(inner.GetInts(kSize, &sizes));
        EXPECT_EQ(std::vector<int32_t>(sizes.begin(), sizes.end()), widths[k]);
        std::string_view names;
        ASSERT_TRUE(inner.GetStringBytes(kName, &names));
        std::string expected;
        for (int32_t v : widths[k]) expected += std::to_string(v) + '\0';
        EXPECT_EQ(std::string(names), expected.substr(0, names.size()));
    }
    std::span<const int32_t> values;
    EXPECT_FALSE(view.GetInts(kSize, &values));  // no such property
    View sorted = kFiles(view[3]).GetView().SortOn(View(kSize));
    EXPECT_FALSE(sorted.GetInts(kSize, &values));
}

}  // namespace
}  // namespace ravlin

namespace ravlin {
namespace {

// Names of a nested view read straight from the file, without building it:
// the same bytes the built view gives, for every row; a built or changed
// nested view, a derived view and a view in memory say no.
TEST(ColumnReads, NestedNamesArePeekedWithoutBuildingTheView) {
    TempDir dir;
    std::string path = dir.File("peek.dat");
    WriteDirs(path, 40, 3);
    {
        Storage storage(path.c_str(), Storage::kReadWrite);
        View dirs = storage.ViewRef("dirs").GetView();
        kFiles(dirs[5]).GetView().SetSize(0);  // an empty nested view
        storage.Commit();
    }
    Storage storage(path.c_str(), Storage::kReadWrite);
    View dirs = storage.ViewRef("dirs").GetView();
    StoreContext* context = ContextOf(dirs);
    std::vector<std::string> peeked;
    for (int d = 0; d < dirs.GetSize(); ++d) {
        std::string_view bytes;
        int32_t rows = -1;
        ASSERT_TRUE(kFiles(dirs[d]).PeekNestedStrings(kName, &bytes, &rows)) << d;
        EXPECT_EQ(rows, d == 5 ? 0 : 3);
        peeked.emplace_back(bytes);
    }
    EXPECT_LE(context->NumTracked(), 1u);  // nothing but "dirs" was built

    // A property the nested views lack reads as empty texts.
    std::string_view bytes;
    int32_t rows = -1;
    ASSERT_TRUE(kFiles(dirs[7]).PeekNestedStrings(StringProperty("owner"), &bytes, &rows));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(rows, 3);

    // Built and held, or changed: only the view itself can say.
    View held = kFiles(dirs[8]).GetView();
    EXPECT_FALSE(kFiles(dirs[8]).PeekNestedStrings(kName, &bytes, &rows));
    kName(held[0]).SetString("changed");
    held = View();
    EXPECT_FALSE(kFiles(dirs[8]).PeekNestedStrings(kName, &bytes, &rows));
    EXPECT_TRUE(kFiles(dirs[9]).PeekNestedStrings(kName, &bytes, &rows));

    for (int d = 0; d < dirs.GetSize(); ++d) {
        if (d == 8) continue;  // changed above
        View inner = kFiles(dirs[d]).GetView();
        std::string_view built;
        ASSERT_TRUE(inner.GetStringBytes(kName, &built));
        EXPECT_EQ(peeked[static_cast<std::size_t>(d)], std::string(built)) << d;
    }

    View sorted = dirs.SortOn(View(kName));
    EXPECT_FALSE(kFiles(sorted[0]).PeekNestedStrings(kName, &bytes, &rows));
    View memory;
    memory.Add(kName["d"]);
    EXPECT_FALSE(kFiles(memory[0]).PeekNestedStrings(kName, &bytes, &rows));
}

}  // namespace
}  // namespace ravlin

namespace ravlin {
namespace {

// Integers of nested views read straight from the file, at every width,
// decode as the built views read them.
TEST(ColumnReads, NestedIntsArePeekedAtEveryWidth) {
    TempDir dir;
    std::string path = dir.File("peekints.dat");
    const std::vector<int32_t> widths[] = {{0, 0, 0},     {1, 0, 1},      {3, 2, 1, 0},
                                           {15, 9, 4, 7}, {-5, 100, 7},   {-300, 20000},
                                           {1 << 20, -7}, {INT32_MIN, 3}, {}};
    {
        Storage storage(path.c_str(), Storage::kReadWrite);
        View view = storage.GetAs("v[name:S,files[name:S,size:I]]");
        for (std::size_t k = 0; k < std::size(widths); ++k) {
            view.Add(kName[("d" + std::to_string(k)).c_str()]);
            View inner = kFiles(view[static_cast<int32_t>(k)]).GetView();
            for (int32_t v : widths[k]) inner.Add(kSize[v]);
        }
        storage.Commit();
    }
    Storage storage(path.c_str(), Storage::kReadOnly);
    View view = storage.ViewRef("v").GetView();
    std::vector<int32_t> values;
    for (std::size_t k = 0; k < std::size(widths); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(kFiles(view[static_cast<int32_t>(k)]).PeekNestedInts(kSize, &values));
        EXPECT_EQ(values, widths[k]);
        // A property the views lack: zeros, one per row.
        ASSERT_TRUE(kFiles(view[static_cast<int32_t>(k)]).PeekNestedInts(kParent, &values));
        EXPECT_EQ(values, std::vector<int32_t>(widths[k].size(), 0));
    }
    View built = kFiles(view[1]).GetView();
    EXPECT_FALSE(kFiles(view[1]).PeekNestedInts(kSize, &values));
}

}  // namespace
}  // namespace ravlin

namespace ravlin {
namespace {

// Several columns of a nested view peeked at once give what the one-column
// peeks and the built view give, also when the file is read in blocks (the
// texts must outlive the blocks that the integers were decoded from); a
// built view says no and leaves nothing behind.
TEST(ColumnReads, SeveralColumnsArePeekedAtOnce) {
    TempDir dir;
    std::string path = dir.File("peekmany.dat");
    const int kDirs = 2500;
    const int kPerDir = 40;  // over a megabyte: columns straddle read blocks
    WriteDirs(path, kDirs, kPerDir);
    for (bool mapped : {true, false}) {
        SCOPED_TRACE(mapped ? "mapped" : "read in blocks");
        auto strategy = std::make_unique<FileStrategy>();
        strategy->mapFile = mapped;
        Storage storage(std::move(strategy), path.c_str(), Storage::kReadOnly);
        View dirs = storage.ViewRef("dirs").GetView();
        NestedPeek peek;
        peek.text = &kName;
        peek.ints[0] = &kSize;
        peek.ints[2] = &kParent;  // not in the nested views: zeros
        for (int d = 0; d < kDirs; ++d) {
            ASSERT_TRUE(kFiles(dirs[d]).PeekNested(peek)) << d;
            ASSERT_EQ(peek.rows, kPerDir);
            std::string names;
            std::vector<int32_t> sizes;
            for (int f = 0; f < kPerDir; ++f) {
                names += FileName(d, f);
                if (f + 1 < kPerDir) names.push_back('\0');
                sizes.push_back(d * 10 + f);
            }
            ASSERT_EQ(std::string(peek.bytes.substr(0, names.size())), names) << d;
            ASSERT_EQ(peek.values[0], sizes) << d;
            ASSERT_TRUE(peek.values[1].empty());
            ASSERT_EQ(peek.values[2], std::vector<int32_t>(kPerDir, 0));
        }
        View held = kFiles(dirs[3]).GetView();
        EXPECT_FALSE(kFiles(dirs[3]).PeekNested(peek));
        EXPECT_TRUE(peek.bytes.empty());
        EXPECT_EQ(peek.rows, 0);
        EXPECT_TRUE(peek.values[0].empty());
    }
}

}  // namespace
}  // namespace ravlin
