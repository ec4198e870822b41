// The file layout, byte for byte: commits of small storages against bytes
// worked out by hand, hand-made files in both byte orders and both forms,
// and damaged files that must be refused cleanly.
#include "engine/persist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/file.h"
#include "engine/tests/persist_test_util.h"

namespace ravlin {
namespace {

const std::string kCatsText = "cats[name:S,size:I]";

// The 43-byte file of a new storage with cats (a, 1) and (bc, 300).
const char* kWorkedExample =
    "4A 4C 1A 80 11 00 00 00"
    "61 00 62 63 00"
    "01 00 2C 01"
    "80 93 63 61 74 73 5B 6E 61 6D 65 3A 53 2C 73 69 7A 65 3A 49 5D"
    "82 85 88 84 8D";

// Inserted rows store every name with its zero byte.
// The same storage in the stream form: the tree after the header, every
// column's bytes after its size.
const char* kStreamForm =
    "4A 4C 1A 80 00 00 00 00"
    "80 93 63 61 74 73 5B 6E 61 6D 65 3A 53 2C 73 69 7A 65 3A 49 5D"
    "82 85 61 00 62 63 00 84 01 00 2C 01";

void AddCats(View& cats) {
    StringProperty name("name");
    IntProperty size("size");
    cats.InsertAt(0, name["a"] + size[1]);
    cats.InsertAt(1, name["bc"] + size[300]);
}

void ExpectCats(Storage& storage) {
    View cats = storage.ViewRef("cats").GetView();
    ASSERT_EQ(cats.GetSize(), 2);
    StringProperty name("name");
    IntProperty size("size");
    EXPECT_EQ(name(cats[0]).GetString(), "a");
    EXPECT_EQ(size(cats[0]).GetInt(), 1);
    EXPECT_EQ(name(cats[1]).GetString(), "bc");
    EXPECT_EQ(size(cats[1]).GetInt(), 300);
}

FileException::Cause CauseOfOpening(const std::string& path) {
    try {
        Storage storage(path.c_str(), Storage::kReadOnly);
    } catch (const FileException& e) {
        return e.cause();
    }
    return FileException::Cause::generic;
}

TEST(VarintTest, EncodesAsFewGroupsAsHoldTheValue) {
    struct Case {
        uint32_t value;
        const char* hex;
    } cases[] = {
        {0, "80"}, {127, "FF"}, {128, "01 80"}, {300, "02 AC"}, {0xFFFFFFFF, "0F 7F 7F 7F FF"}};
    for (const Case& c : cases) {
        uint8_t out[5];
        int n = EncodeVarint(c.value, out);
        EXPECT_EQ(ToHex(std::vector<uint8_t>(out, out + n)), ToHex(FromHex(c.hex))) << c.value;
    }
}

TEST(PersistTest, WorkedExampleCommitsTo43Bytes) {
    TempDir dir;
    std::string path = dir.File("cats.dat");
    {
        Storage storage(path.c_str(), Storage::kReadWrite);
        View cats = storage.GetAs(kCatsText.c_str());
        AddCats(cats);
        EXPECT_EQ(storage.Commit(), 1);
    }
    EXPECT_EQ(ToHex(dir.Read("cats.dat")), ToHex(FromHex(kWorkedExample)));

    Storage storage(path.c_str(), Storage::kReadWrite);
    ExpectCats(storage);
    // Unchanged: a new tree at 43, then the old one's space is free.
    EXPECT_EQ(storage.Commit(), 0);
    std::vector<uint8_t> second = dir.Read("cats.dat");
    ASSERT_EQ(second.size(), 69u);
    EXPECT_EQ(ToHex({second.begin(), second.begin() + 8}), "4A 4C 1A 80 2B 00 00 00");
    EXPECT_EQ(ToHex({second.begin() + 43, second.end()}),
              ToHex({second.begin() + 17, second.begin() + 43}));
    // The next commit reuses the space at 17 and truncates.
    EXPECT_EQ(storage.Commit(), 0);
    EXPECT_EQ(ToHex(dir.Read("cats.dat")), ToHex(FromHex(kWorkedExample)));
}

TEST(PersistTest, LoadingTheExampleLeavesOnlyItsEndFree) {
    TempDir dir;
    std::string path = dir.Write("cats.dat", FromHex(kWorkedExample));
    FileStrategy strategy;
    strategy.Open(path, false);
    Persist persist(&strategy);
    EXPECT_EQ(persist.Load(), 1);
    EXPECT_EQ(persist.FreeSpace().Entries(), (std::vector<uint32_t>{0, 0, 43, 0xFFFFFFFF}));
}

TEST(PersistTest, BigEndianFileKeepsItsByteOrder) {
    TempDir dir;
    std::vector<uint8_t> file = FromHex(kWorkedExample);
    file[0] = 0x4C;
    file[1] = 0x4A;
    file[13] = 0x00, file[14] = 0x01, file[15] = 0x01, file[16] = 0x2C;
    std::string path = dir.Write("be.dat", file);
    {
        Storage storage(path.c_str(), Storage::kReadWrite);
        ExpectCats(storage);
        View cats = storage.ViewRef("cats").GetView();
        IntProperty("size")(cats[0]).SetInt(0x1234);
        EXPECT_EQ(storage.Commit(), 1);
    }
    std::vector<uint8_t> after = dir.Read("be.dat");
    EXPECT_EQ(after[0], 0x4C);
    EXPECT_EQ(after[1], 0x4A);
    // The size column, most significant byte first: 0x1234 and 300.
    EXPECT_NE(ToHex(after).find("12 34 01 2C"), std::string::npos);
    Storage storage(path.c_str(), Storage::kReadOnly);
    View cats = storage.ViewRef("cats").GetView();
    EXPECT_EQ(IntProperty("size")(cats[0]).GetInt(), 0x1234);
    EXPECT_EQ(IntProperty("size")(cats[1]).GetInt(), 300);
}

TEST(PersistTest, StreamFormLoadsAndCommitsAsRandomAccess) {
    TempDir dir;
    std::string path = dir.Write("stream.dat", FromHex(kStreamForm));
    {
        Storage storage(path.c_str(), Storage::kReadWrite);
        ExpectCats(storage);
        EXPECT_EQ(storage.Commit(), 1);
    }
    // The first commit writes behind the stream form's bytes, which the old
    // header still described until the new one was written.
    std::vector<uint8_t> after = dir.Read("stream.dat");
    std::vector<uint8_t> before = FromHex(kStreamForm);
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(ToHex({after.begin() + 8, after.begin() + static_cast<long>(before.size())}),
              ToHex({before.begin() + 8, before.end()}));
    EXPECT_NE(ToHex({after.begin() + 4, after.begin() + 8}), "00 00 00 00");
    Storage storage(path.c_str(), Storage::kReadOnly);
    ExpectCats(storage);
}

TEST(PersistTest, ContinuationMarkerMovesTheTreeOn) {
    // The tree at 17 lists continuations at 40 and 43: its entries start at
    // 40 and break off with 00 after the row count; they go on at 43.
    TempDir dir;
    std::string path = dir.Write(
        "split.dat", FromHex("4A 4C 1A 80 11 00 00 00"
                             "61 00 62 63 00 01 00 2C 01"
                             "A8 AB 80 93 63 61 74 73 5B 6E 61 6D 65 3A 53 2C 73 69 7A 65 3A 49 5D"
                             "82 00 FF 85 88 84 8D"));
    Storage storage(path.c_str(), Storage::kReadOnly);
    ExpectCats(storage);
}

TEST(PersistTest, UnrecognisedFileLoadsEmpty) {
    TempDir dir;
    for (const char* hex : {"", "4A 4C 1A", "50 4B 03 04 14 00 00 00 08 00"}) {
        std::string path = dir.Write("other.dat", FromHex(hex));
        Storage storage(path.c_str(), Storage::kReadWrite);
        EXPECT_EQ(storage.Description(), "") << hex;
        EXPECT_EQ(storage.ViewRef("cats").GetView().GetSize(), 0);
    }
}

TEST(PersistTest, DamagedFilesAreRefused) {
    const std::string text = "80 93 63 61 74 73 5B 6E 61 6D 65 3A 53 2C 73 69 7A 65 3A 49 5D";
    struct Case {
        const char* what;
        std::string hex;
    } cases[] = {
        {"tree past the end", "4A 4C 1A 80 FF 00 00 00 61 00"},
        {"tree inside the header", "4A 4C 1A 80 04 00 00 00 61 00"},
        {"tree ends early", "4A 4C 1A 80 08 00 00 00 80 93 63 61 74"},
        {"column past the end", "4A 4C 1A 80 08 00 00 00 " + text + " 82 85 88 84 9F 7F 80"},
        {"column inside the header", "4A 4C 1A 80 08 00 00 00 " + text + " 82 85 82 80 80"},
        {"columns overlap",
         "4A 4C 1A 80 11 00 00 00 61 00 62 63 00 01 00 2C 01 " + text + " 82 85 88 84 8A"},
        {"column overlaps the tree",
         "4A 4C 1A 80 11 00 00 00 61 00 62 63 00 01 00 2C 01 " + text + " 82 85 88 84 92"},
        {"too many rows", "4A 4C 1A 80 08 00 00 00 " + text + " 0F 7F 7F 7F FF 80 80"},
        // 2^25 rows of three properties: within the rows, past the values.
        {"too many values",
         "4A 4C 1A 80 08 00 00 00 80 8E 74 5B 61 3A 49 2C 62 3A 49 2C 63 3A 49 5D 10 00 00 80 80 "
         "80 80"},
        {"number longer than five bytes",
         "4A 4C 1A 80 08 00 00 00 " + text + " 01 01 01 01 01 01 80"},
        {"marker with nowhere to go", "4A 4C 1A 80 08 00 00 00 " + text + " 00"},
        {"stream column past the end", "4A 4C 1A 80 00 00 00 00 " + text + " 82 9F 61 00"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir.Write("bad.dat", FromHex(c.hex));
        EXPECT_EQ(CauseOfOpening(path), FileException::Cause::damaged) << c.what;
    }

    // Nesting deeper than the engine allows.
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += "a[";
    std::vector<uint8_t> file = FromHex("4A 4C 1A 80 08 00 00 00 80");
    uint8_t length[5];
    int n = EncodeVarint(static_cast<uint32_t>(deep.size()), length);
    file.insert(file.end(), length, length + n);
    file.insert(file.end(), deep.begin(), deep.end());
    file.push_back(0x80);
    EXPECT_EQ(CauseOfOpening(dir.Write("deep.dat", file)), FileException::Cause::damaged);
}

// Property ids are 16-bit: a file that names more properties than there
// are ids is damaged, never a wrapped id.
TEST(PersistTest, FileNamingMorePropertiesThanIdsIsDamaged) {
    std::string text = "t[";
    for (int i = 0; i < 33000; ++i) text += (i > 0 ? ",p" : "p") + std::to_string(i) + ":I";
    text += "]";
    std::vector<uint8_t> file = FromHex("4A 4C 1A 80 08 00 00 00 80");
    uint8_t number[5];
    int n = EncodeVarint(static_cast<uint32_t>(text.size()), number);
    file.insert(file.end(), number, number + n);
    file.insert(file.end(), text.begin(), text.end());
    file.push_back(0x81);                  // one row
    file.insert(file.end(), 33000, 0x80);  // every column empty
    TempDir dir;
    const std::string path = dir.Write("many.dat", file);
    try {
        Storage storage(path.c_str(), Storage::kReadOnly);
        ADD_FAILURE() << "loaded";
    } catch (const FileException& e) {
        EXPECT_EQ(e.cause(), FileException::Cause::damaged);
        EXPECT_NE(std::string(e.what()).find("many.dat"), std::string::npos) << e.what();
    }
    // The refused file gave back every id it took.
    IntProperty later("prop_after_the_refused_file");
    EXPECT_GE(later.Id(), 0);
    EXPECT_LT(later.Id(), 1000);
}

TEST(PersistTest, NestedViewWithNoRowsWritesOnlyItsCount) {
    TempDir dir;
    std::string path = dir.File("nested.dat");
    Storage storage(path.c_str(), Storage::kReadWrite);
    View dirs = storage.GetAs("dirs[name:S,files[name:S]]");
    dirs.Add(StringProperty("name")["x"]);
    storage.Commit();
    std::vector<uint8_t> bytes = dir.Read("nested.dat");
    // ... 81 (one dir) 81 (a name column of 1 byte) 88 (at 8) 80 (no files)
    EXPECT_EQ(ToHex({bytes.end() - 4, bytes.end()}), "81 81 88 80");
}

// A strategy whose k-th write or flush fails, as a full disk would.
class FailingStrategy : public FileStrategy {
  public:
    explicit FailingStrategy(int failOn) : failAt(failOn) {}
    void Write(const void* buffer, std::uint32_t count) override {
        Step();
        FileStrategy::Write(buffer, count);
    }
    void Flush(std::uint32_t length) override {
        Step();
        FileStrategy::Flush(length);
    }
    void Step() {
        if (++steps == failAt) {
            throw FileException(FileException::Cause::diskFull, 28, FileName(), "injected");
        }
    }
    int failAt;
    int steps = 0;
};

TEST(PersistTest, FailedCommitLeavesTheOldStateAndCanBeRepeated) {
    TempDir dir;
    std::string path = dir.Write("cats.dat", FromHex(kWorkedExample));
    // Columns, tree, flush, header, flush and truncate.
    for (int failAt = 1; failAt <= 5; ++failAt) {
        dir.Write("cats.dat", FromHex(kWorkedExample));
        auto strategy = std::make_unique<FailingStrategy>(failAt);
        FailingStrategy* failing = strategy.get();
        Storage storage(std::move(strategy), path.c_str(), Storage::kReadWrite);
        View cats = storage.ViewRef("cats").GetView();
        StringProperty("name")(cats[0]).SetString("changed");
        IntProperty("size")(cats[1]).SetInt(7);
        EXPECT_THROW(storage.Commit(), FileException) << failAt;
        if (failAt <= 4) {
            // Until the header is written the file holds the old state.
            Storage old(path.c_str(), Storage::kReadOnly);
            ExpectCats(old);
        }
        failing->failAt = 0;
        EXPECT_EQ(storage.Commit(), 1) << failAt;
        Storage fresh(path.c_str(), Storage::kReadOnly);
        View after = fresh.ViewRef("cats").GetView();
        EXPECT_EQ(StringProperty("name")(after[0]).GetString(), "changed");
        EXPECT_EQ(IntProperty("size")(after[1]).GetInt(), 7);
        EXPECT_EQ(StringProperty("name")(after[1]).GetString(), "bc");
    }
}

TEST(PersistTest, CommitRefusesAFileChangedByAnotherWriter) {
    TempDir dir;
    std::string path = dir.Write("cats.dat", FromHex(kWorkedExample));
    Storage storage(path.c_str(), Storage::kReadWrite);
    View cats = storage.ViewRef("cats").GetView();
    IntProperty("size")(cats[0]).SetInt(5);
    // Another writer appends to the file behind the storage's back.
    {
        File other(path, File::Mode::readWrite);
        other.Seek(43);
        other.Write("x", 1);
    }
    try {
        storage.Commit();
        FAIL() << "expected a FileException";
    } catch (const FileException& e) {
        EXPECT_EQ(e.cause(), FileException::Cause::changedOnDisk);
    }
    std::vector<uint8_t> bytes = dir.Read("cats.dat");
    EXPECT_EQ(bytes.size(), 44u);
}

}  // namespace
}  // namespace ravlin

namespace ravlin {
namespace {

TEST(FreeSpaceListTest, AllocatesFirstFitAndRefusesToPassFourGiB) {
    FreeSpaceList list;
    EXPECT_EQ(list.Allocate(10), 8u);
    EXPECT_EQ(list.Allocate(0xFFFFFFFFu - 18), 0u);  // would end past the last offset
    EXPECT_TRUE(list.Claim(100, 20));
    EXPECT_FALSE(list.Claim(110, 5));   // already used
    EXPECT_FALSE(list.Claim(90, 20));   // runs into used space
    EXPECT_EQ(list.Allocate(82), 18u);  // exactly the range before 100
    EXPECT_EQ(list.Entries(), (std::vector<uint32_t>{0, 0, 120, 0xFFFFFFFF}));
}

TEST(FreeSpaceListTest, PruneKeepsTheListShortAndSound) {
    FreeSpaceList list;
    // Used blocks of 4 bytes with free holes of growing size between them.
    uint32_t at = 8;
    for (uint32_t k = 0; k < 5000; ++k) {
        ASSERT_TRUE(list.Claim(at, 4));
        at += 4 + 1 + k % 64;
    }
    EXPECT_LT(list.Entries().size(), FreeSpaceList::kPruneAbove);
    const std::vector<uint32_t>& entries = list.Entries();
    EXPECT_EQ(entries[0], 0u);
    EXPECT_EQ(entries.back(), 0xFFFFFFFFu);
    for (std::size_t i = 2; i < entries.size(); i += 2) {
        EXPECT_LT(entries[i - 1], entries[i]);
        EXPECT_LT(entries[i], entries[i + 1]);
    }
    // What was dropped is only forgotten: allocations never reuse used space.
    uint32_t first = list.Allocate(64);
    EXPECT_GE(first, 8u);
    EXPECT_FALSE(list.Claim(first, 1));
}

}  // namespace
}  // namespace ravlin
