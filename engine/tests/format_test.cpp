// Column formats: the stored bytes of integer, float, string, bytes and
// view columns, their width rules, and a randomised comparison of stored
// views with views in memory.
#include "engine/format.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/column.h"
#include "engine/engine.h"
#include "engine/int_codec.h"
#include "engine/stored_table.h"
#include "engine/table.h"
#include "engine/tests/persist_test_util.h"

namespace ravlin {
namespace {

// Opens a new test.dat for each test and offers helpers that look beneath a view at the stored
// bytes and the bit width of its columns.
class StoredViewTest : public ::testing::Test {
  protected:
    void SetUp() override { Open(); }

    void Open() {
        // The old storage has to go first: make_unique runs before the assignment, so without this
        // the file would be open twice for a while.
        storage.reset();
        storage = std::make_unique<Storage>(dir.File("test.dat").c_str(), Storage::kReadWrite);
    }
    // Views obtained before this call belong to the storage that it destroys, so the tests fetch
    // them again afterwards.
    void Reopen() {
        storage->Commit();
        Open();
    }

    // The casts here and in WidthOf are unchecked. Pass only views that come from the storage, and
    // to WidthOf only the number of an integer column.
    static StoredTable* TableOf(const View& view) {
        return static_cast<TableSequence*>(view.GetSequence())->Stored();
    }
    static std::vector<uint8_t> Bytes(Column* column) {
        std::vector<uint8_t> bytes(column->Size());
        column->CopyOut(0, bytes.data(), column->Size());
        return bytes;
    }
    static std::vector<uint8_t> ColumnBytes(const View& view, int field) {
        return Bytes(TableOf(view)->ColumnAt(field));
    }
    static int WidthOf(const View& view, int field) {
        auto* format = static_cast<IntegerFormat*>(view.GetSequence()->NthHandler(field));
        return format->Width();
    }

    // Declared before the storage and therefore destroyed after it, so the file is closed before
    // its directory is removed.
    TempDir dir;
    std::unique_ptr<Storage> storage;
};

TEST(WidthTest, EverySizeTellsItsWidthBack) {
    for (uint32_t rows = 1; rows <= 40; ++rows) {
        for (int width : {1, 2, 4, 8, 16, 32, 64}) {
            // With few rows, sizes that are simply rounded up to whole bytes would be ambiguous:
            // one row of 4 bits would take 1 byte, just like one of 8 bits. Such cases get a
            // special size, as the values below show: 6 bytes for one row of 4 bits, 4 bytes for
            // three rows of 1 bit.
            uint32_t size = BytesForWidth(width, rows);
            int rounded = 0;
            ASSERT_GE(AccessorIndex(WidthFromSize(size, rows), false, &rounded), 0);
            EXPECT_EQ(rounded, width) << rows << " rows, " << size << " bytes";
        }
    }
    EXPECT_EQ(BytesForWidth(4, 1), 6u);
    EXPECT_EQ(BytesForWidth(1, 3), 4u);
    // Seven bytes for seven rows are 8 bits each.
    EXPECT_EQ(WidthFromSize(7, 7), 8);
    int rounded = 0;
    // A thousand bytes for a single row match no width, which shows as a negative index.
    EXPECT_LT(AccessorIndex(WidthFromSize(1000, 1), false, &rounded), 0);
}

// DecodeInts takes the width that the accessors take, for every size of
// every row count (a size that gives none, or 64 bits, is refused), and
// reads the values in either byte order.
TEST(WidthTest, DecodeIntsReadsEverySizeAsTheAccessorsDo) {
    // Sized for the largest request below, 17 bytes for each of 40 rows, with 8 bytes to spare.
    std::vector<uint8_t> bytes(17 * 40 + 8);
    // As 37 is odd, the bytes run through all 256 values before they repeat. Neighbours differ and
    // many have the top bit set, so a wrong offset, byte order or sign shows up.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    for (uint32_t rows = 1; rows <= 40; ++rows) {
        // Up to 17 bytes a row goes well beyond the 8 bytes of the widest column, so sizes that
        // fit no width are tried as well.
        for (uint32_t size = 0; size <= 17 * rows; ++size) {
            for (bool swapped : {false, true}) {
                int width = 0;
                const bool known = AccessorIndex(WidthFromSize(size, rows), swapped, &width) >= 0;
                std::vector<int32_t> out(rows, -1);
                const bool decoded = DecodeInts(bytes.data(), size, rows, swapped, out.data());
                ASSERT_EQ(decoded, known && width <= 32) << rows << " rows, " << size << " bytes";
                if (!decoded) continue;
                for (uint32_t r = 0; r < rows; ++r) {
                    // Multiplied before dividing, since width / 8 would be 0 for packed values.
                    // With width 2, row 5 starts at bit 10: byte 1, and the shift below is 10 % 8
                    // = 2.
                    const uint8_t* p = bytes.data() + r * static_cast<uint32_t>(width) / 8;
                    int32_t expected = 0;
                    // Packed values are unsigned, start at the lowest bit of a byte and don't
                    // depend on the byte order. Width 0 takes none of the branches and leaves the
                    // expected 0.
                    if (width > 0 && width < 8) {
                        expected =
                            (p[0] >> (r * static_cast<uint32_t>(width) % 8)) & ((1 << width) - 1);
                    } else if (width == 8) {
                        // From 8 bits up values are signed: the byte FF reads as -1.
                        expected = static_cast<int8_t>(p[0]);
                    } else if (width == 16) {
                        expected =
                            static_cast<int16_t>(swapped ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
                    } else if (width == 32) {
                        // Widened to uint32_t before the shift, because a byte of 80 or more
                        // shifted by 24 would not fit an int.
                        const uint32_t v = swapped ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 |
                                                         uint32_t{p[2]} << 8 | p[3]
                                                   : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 |
                                                         uint32_t{p[1]} << 8 | p[0];
                        expected = static_cast<int32_t>(v);
                    }
                    ASSERT_EQ(out[r], expected) << rows << " rows, " << size << " bytes, row " << r;
                }
            }
        }
    }
}

// Widths below 8 are unsigned and those from 8 up are signed. So 15 fits in 4 bits and 16 already
// needs 8, while 128 needs 16 and -1 needs 8 even though it is small.
TEST(WidthTest, WidthNeeded) {
    struct Case {
        int32_t value;
        int width;
    } cases[] = {{0, 0},      {1, 1},       {3, 2},       {4, 4},         {15, 4},    {16, 8},
                 {127, 8},    {128, 16},    {-1, 8},      {-128, 8},      {-129, 16}, {32767, 16},
                 {32768, 32}, {-32768, 16}, {-32769, 32}, {INT32_MIN, 32}};
    for (const Case& c : cases) EXPECT_EQ(WidthNeeded(c.value), c.width) << c.value;
}

TEST_F(StoredViewTest, IntegerColumnsTakeTheSmallestWidth) {
    struct Case {
        std::vector<int32_t> values;
        // The widest value sets the width for the whole column; when every value is 0 the column
        // has no bytes at all.
        int width;
        // Sizes include the special ones for few rows. Four 1-bit rows would round up to 1 byte,
        // the same as four 2-bit rows, so they take 5 bytes. Five 1-bit rows take the plain 1
        // byte, because five 2-bit rows need 2. Seven rows of 4 bits are 28 bits, hence 4 bytes.
        uint32_t size;
    } cases[] = {
        {std::vector<int32_t>(10, 0), 0, 0},
        {{0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, 1, 2},
        {{5}, 4, 6},
        {{200}, 16, 2},
        {{1, 0}, 1, 3},
        {{1, 0, 0}, 1, 4},
        {{1, 0, 0, 0}, 1, 5},
        {{1, 0, 0, 0, 0}, 1, 1},
        {{7, 7, 7, 7, 7, 7, 7}, 4, 4},
        {{-7, 7, 7, 7, 7, 7, 7}, 8, 7},
    };
    IntProperty v("v");
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a view of its own in the one storage, named by a counter that restarts
        // after the reload so that the names match up again.
        std::string name = "t" + std::to_string(n++);
        View view = storage->GetAs((name + "[v:I]").c_str());
        // The rows exist as zeros first and are then set one by one, so the column reaches its
        // width by widening rather than in one go.
        view.SetSize(static_cast<int32_t>(c.values.size()));
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            v(view[static_cast<int32_t>(i)]).SetInt(c.values[i]);
        }
        EXPECT_EQ(WidthOf(view, 0), c.width) << name;
        EXPECT_EQ(TableOf(view)->ColumnAt(0)->Size(), c.size) << name;
    }
    Reopen();
    n = 0;
    for (const Case& c : cases) {
        std::string name = "t" + std::to_string(n++);
        View view = storage->ViewRef(name.c_str()).GetView();
        EXPECT_EQ(WidthOf(view, 0), c.width) << name << " after reload";
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(v(view[static_cast<int32_t>(i)]).GetInt(), c.values[i]) << name;
        }
    }
}

TEST_F(StoredViewTest, WideningKeepsEveryValue) {
    IntProperty v("v");
    View view = storage->GetAs("t[v:I]");
    std::vector<int32_t> model;
    // The 3 needs 2 bits, 15 needs 4, and -1 needs 8 because of its sign; 100 still fits. 40000 is
    // above 32767, so the column goes from 8 straight to 32 bits, where -70000 fits too.
    for (int32_t value : {3, 1, 15, 2, -1, 100, 40000, -70000, 7}) {
        view.Add(v[value]);
        model.push_back(value);
        // Widening rewrites the values already stored, so all of them are read again after each
        // addition.
        for (std::size_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(v(view[static_cast<int32_t>(i)]).GetInt(), model[i]) << "after " << value;
        }
    }
    // The small 7 at the end doesn't narrow the column again.
    EXPECT_EQ(WidthOf(view, 0), 32);
}

TEST_F(StoredViewTest, SixteenBitValuesAreLittleEndian) {
    View view = storage->GetAs("t[v:I]");
    // 0x1234 is above 127 and needs 16 bits, so this one row is two bytes long, the low one first.
    view.Add(IntProperty("v")[0x1234]);
    EXPECT_EQ(ColumnBytes(view, 0), (std::vector<uint8_t>{0x34, 0x12}));
}

TEST_F(StoredViewTest, PackedValuesShiftOnInsertAndRemove) {
    IntProperty v("v");
    View bits = storage->GetAs("bits[v:I]");
    std::vector<int32_t> model;
    for (int i = 0; i < 12; ++i) model.push_back(i % 3 == 0 ? 1 : 0);
    for (int32_t value : model) bits.Add(v[value]);
    // Row 5 lies in the middle of a byte, so the rows after it move by three bits and some cross
    // into the second byte.
    bits.InsertAt(5, v[0], 3);
    model.insert(model.begin() + 5, 3, 0);
    ASSERT_EQ(bits.GetSize(), 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(v(bits[i]).GetInt(), model[i]) << i;
    // Fifteen rows of 1 bit fit in two bytes.
    EXPECT_EQ(TableOf(bits)->ColumnAt(0)->Size(), 2u);

    View pairs = storage->GetAs("pairs[v:I]");
    model.clear();
    for (int i = 0; i < 9; ++i) model.push_back(i % 4);
    for (int32_t value : model) pairs.Add(v[value]);
    EXPECT_EQ(WidthOf(pairs, 0), 2);
    // Every remaining value moves down by 2 bits. Nine rows took 18 bits, thus 3 bytes; the eight
    // left need exactly 16 bits, so the column must shrink to 2.
    pairs.RemoveAt(0);
    model.erase(model.begin());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(v(pairs[i]).GetInt(), model[i]) << i;
    EXPECT_EQ(TableOf(pairs)->ColumnAt(0)->Size(), 2u);
}

TEST_F(StoredViewTest, ZeroFloatsCompareEqualWithoutBytes) {
    View view = storage->GetAs("t[f:F,d:D]");
    // The new rows are all zero and take no space, yet they have to read and compare as 0.0.
    view.SetSize(3);
    FloatProperty f("f");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(view.Find(f[0.0]), 0);
        // Asks the column's handler directly, with a zero float given as its four raw bytes.
        EXPECT_EQ(view.GetSequence()->NthHandler(0)->Compare(i, ValueBuffer("\0\0\0\0", 4)), 0);
    }
    EXPECT_EQ(TableOf(view)->ColumnAt(0)->Size(), 0u);
    DoubleProperty("d")(view[1]).SetDouble(2.5);
    // A single value other than zero gives all three rows their 8 bytes.
    EXPECT_EQ(TableOf(view)->ColumnAt(1)->Size(), 24u);
    Reopen();
    view = storage->ViewRef("t").GetView();
    EXPECT_EQ(DoubleProperty("d")(view[1]).GetDouble(), 2.5);
    EXPECT_EQ(DoubleProperty("d")(view[2]).GetDouble(), 0.0);
}

// A double added to a view that already has rows starts out with no bytes;
// a value whose low 32 bits are zero (2.0, 0.5) still needs all 64.
TEST_F(StoredViewTest, DoubleAddedToAViewWithRowsKeepsValuesWithZeroLowBits) {
    IntProperty a("a");
    DoubleProperty x("x");
    View view = storage->GetAs("t[a:I]");
    view.Add(a[1]);
    // Asking for the same view with a longer description adds the column x; the row that is
    // already there has no bytes for it.
    view = storage->GetAs("t[a:I,x:D]");
    x(view[0]).SetDouble(2.0);
    view.Add(a[2] + x[0.5]);
    EXPECT_EQ(x(view[0]).GetDouble(), 2.0);
    EXPECT_EQ(x(view[1]).GetDouble(), 0.5);
    Reopen();
    view = storage->ViewRef("t").GetView();
    EXPECT_EQ(x(view[0]).GetDouble(), 2.0);
    EXPECT_EQ(x(view[1]).GetDouble(), 0.5);
    // Adding after the reload checks that the column read back from the file can still grow.
    view.Add(a[3] + x[4.0]);
    EXPECT_EQ(x(view[2]).GetDouble(), 4.0);
}

// Values never hold a zero byte: a string is cut at its first one on every
// path, so that no row of a stored column shifts onto its neighbour.
TEST_F(StoredViewTest, StringWithAZeroByteIsCutThereOnEveryPath) {
    StringProperty s("s");
    // The explicit length keeps the zero byte and the b behind it in the view; without it the text
    // would end at the zero before it reached the code under test.
    const std::string_view withZero("a\0b", 3);
    View stored = storage->GetAs("t[s:S]");
    // Three different neighbours, so that a row shifted by the edits below would be noticed.
    for (const char* text : {"one", "two", "three"}) stored.Add(s[text]);
    s(stored[0]).SetString(withZero);
    stored.Add(s[withZero]);
    View memory;
    memory.Add(s[withZero]);
    s(memory[0]).SetString(withZero);
    // The row after the cut value matters most: if the b were kept when the view is copied into
    // the storage, this row would read "b" instead of "last".
    memory.Add(s["last"]);
    storage->SetAs("m", memory);
    EXPECT_EQ(s(stored[0]).GetString(), "a");
    EXPECT_EQ(s(stored[3]).GetString(), "a");
    EXPECT_EQ(s(memory[0]).GetString(), "a");
    Reopen();
    stored = storage->ViewRef("t").GetView();
    ASSERT_EQ(stored.GetSize(), 4);
    EXPECT_EQ(s(stored[0]).GetString(), "a");
    EXPECT_EQ(s(stored[1]).GetString(), "two");
    EXPECT_EQ(s(stored[2]).GetString(), "three");
    EXPECT_EQ(s(stored[3]).GetString(), "a");
    View copied = storage->ViewRef("m").GetView();
    ASSERT_EQ(copied.GetSize(), 2);
    EXPECT_EQ(s(copied[0]).GetString(), "a");
    EXPECT_EQ(s(copied[1]).GetString(), "last");

    // The one-step fill of a new column cuts the same way.
    View filled = storage->GetAs("f[s:S]");
    filled.SetSize(3);
    const std::string_view texts[] = {withZero, "b", withZero};
    filled.SetStrings(s, texts, 3);
    Reopen();
    filled = storage->ViewRef("f").GetView();
    EXPECT_EQ(s(filled[0]).GetString(), "a");
    EXPECT_EQ(s(filled[1]).GetString(), "b");
    EXPECT_EQ(s(filled[2]).GetString(), "a");
}

TEST_F(StoredViewTest, StringColumnLayout) {
    StringProperty s("s");
    View view = storage->GetAs("t[s:S]");
    // Each text is followed by one zero byte, so an empty one is just that byte.
    view.InsertAt(0, s["ab"]);
    view.InsertAt(1, s[""]);
    view.InsertAt(2, s["c"]);
    EXPECT_EQ(ToHex(ColumnBytes(view, 0)), "61 62 00 00 63 00");
    // Clearing the last text removes only its letter; the byte that ends it stays.
    s(view[2]).SetString("");
    EXPECT_EQ(ToHex(ColumnBytes(view, 0)), "61 62 00 00 00");

    View empty = storage->GetAs("e[s:S]");
    // A column whose texts are all empty takes no bytes, however many rows it has.
    empty.InsertAt(0, s[""], 100);
    EXPECT_EQ(TableOf(empty)->ColumnAt(0)->Size(), 0u);
    EXPECT_EQ(s(empty[70]).GetString(), "");
    // Rows 0 to 49 now need the zero byte that ends each of them, so that x is found as row 50.
    // The expected column stops right after x, so reading row 50 and the rows after it has to cope
    // with the end of the column.
    s(empty[50]).SetString("x");
    std::vector<uint8_t> expected(50, 0);
    expected.push_back('x');
    EXPECT_EQ(ColumnBytes(empty, 0), expected);
    EXPECT_EQ(s(empty[50]).GetString(), "x");
    EXPECT_EQ(s(empty[51]).GetString(), "");
}

TEST_F(StoredViewTest, BytesColumnLayout) {
    BytesProperty b("b");
    View view = storage->GetAs("t[b:B]");
    const uint8_t one[] = {1, 2}, three[] = {3};
    view.Add(b[ValueBuffer(one, 2)]);
    view.Add(b[ValueBuffer()]);
    view.Add(b[ValueBuffer(three, 1)]);
    // The main column holds the lengths as packed integers and its auxiliary column the contents,
    // back to back. The lengths 2, 0 and 1 need 2 bits each; from the lowest bits up that is 2 +
    // (0 << 2) + (1 << 4) = 0x12.
    Column* sizes = TableOf(view)->ColumnAt(0);
    EXPECT_EQ(ToHex(Bytes(sizes)), "12");
    EXPECT_EQ(ToHex(Bytes(sizes->AuxColumn())), "01 02 03");
    Reopen();
    view = storage->ViewRef("t").GetView();
    ValueBuffer value;
    b(view[0]).GetBytes(value);
    EXPECT_EQ(ToHex({value.Data(), value.Data() + value.Length()}), "01 02");
    // The buffer still holds the two bytes of row 0, so reading an empty value has to reset it.
    b(view[1]).GetBytes(value);
    EXPECT_EQ(value.Length(), 0u);
    b(view[2]).GetBytes(value);
    EXPECT_EQ(ToHex({value.Data(), value.Data() + value.Length()}), "03");
}

TEST_F(StoredViewTest, NestedViewsFollowTheirRows) {
    View dirs = storage->GetAs("dirs[name:S,files[n:I]]");
    StringProperty name("name");
    ViewProperty files("files");
    IntProperty n("n");
    for (int i = 0; i < 4; ++i) {
        dirs.Add(name[std::to_string(i).c_str()]);
        View inner = files(dirs[i]).GetView();
        // Ten times the row number marks each nested view, so that it can be recognised after its
        // row has moved.
        inner.Add(n[i * 10]);
    }
    // Inserted rows have empty nested views whatever was passed.
    View other;
    other.Add(n[99]);
    dirs.InsertAt(1, name["new"] + files[other]);
    EXPECT_EQ(files(dirs[1]).GetView().GetSize(), 0);
    // After the insertion the rows are 0, new, 1, 2, 3. Removing the first leaves the new one at 0
    // and puts the rows 1 to 3 back at their old numbers, with the values 10 to 30.
    dirs.RemoveAt(0);
    ASSERT_EQ(dirs.GetSize(), 4);
    for (int i = 1; i < 4; ++i) {
        View inner = files(dirs[i]).GetView();
        ASSERT_EQ(inner.GetSize(), 1);
        EXPECT_EQ(n(inner[0]).GetInt(), i * 10);
        // Each nested table knows the row that holds it.
        EXPECT_EQ(TableOf(inner)->RowInParent(), i);
    }
    // Setting a view to itself changes nothing; to another one copies it.
    View second = files(dirs[2]).GetView();
    files(dirs[2]).SetView(second);
    // Comparing the sequences shows that the nested table itself was kept and not replaced by an
    // equal one.
    EXPECT_EQ(files(dirs[2]).GetView().GetSequence(), second.GetSequence());
    files(dirs[0]).SetView(other);
    EXPECT_EQ(n(files(dirs[0]).GetView()[0]).GetInt(), 99);
    Reopen();
    dirs = storage->ViewRef("dirs").GetView();
    EXPECT_EQ(n(files(dirs[0]).GetView()[0]).GetInt(), 99);
    EXPECT_EQ(n(files(dirs[3]).GetView()[0]).GetInt(), 30);
}

// Random edits applied to a stored view and a view in memory side by side;
// after every step and after a reload both read the same.
TEST_F(StoredViewTest, RandomEditsMatchAViewInMemory) {
    const char* description = "t[i:I,s:S,b:B,d:D,f:F]";
    IntProperty i("i");
    StringProperty s("s");
    BytesProperty b("b");
    DoubleProperty d("d");
    FloatProperty f("f");
    View stored = storage->GetAs(description);
    View memory;
    // Inserting a row and removing it again gives the view in memory its five properties but no
    // rows, matching what the description does for the stored one.
    memory.InsertAt(0, i[0] + s[""] + b[ValueBuffer()] + d[0.0] + f[0.0]);
    memory.RemoveAt(0);

    // A fixed seed makes a failure repeatable. The language leaves open in which order the
    // operands in randomRow are evaluated, so another compiler may produce different rows.
    std::mt19937 random(2024);
    // The ranges are mixed so that columns meet zeros, tiny packed values, small signed ones and
    // full 32-bit numbers. A column therefore passes through several widths during the run.
    auto randomInt = [&]() -> int32_t {
        switch (random() % 5) {
            case 0:
                return 0;
            case 1:
                return static_cast<int32_t>(random() % 4);
            case 2:
                // The cast comes before the subtraction because random() is unsigned; the result
                // lies between -150 and 149.
                return static_cast<int32_t>(random() % 300) - 150;
            case 3:
                return static_cast<int32_t>(random());
            default:
                return static_cast<int32_t>(random() % 16);
        }
    };
    auto randomText = [&]() {
        // At least a third of the texts are empty, which exercises rows that hold no data. The
        // letters used below never include a zero byte, at which a string would be cut.
        std::string text(random() % 3 == 0 ? 0 : random() % 30, 'a');
        for (char& c : text) c = static_cast<char>('a' + random() % 26);
        return text;
    };
    auto randomRow = [&]() {
        std::string text = randomText();
        std::string bytes = randomText();
        return i[randomInt()] + s[text.c_str()] +
               b[ValueBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), true)] +
               d[random() % 2 ? 0.0 : randomInt() / 3.0] +
               f[random() % 2 ? 0.0 : randomInt() / 4.0];
    };
    auto expectSame = [&](const View& got, int step) {
        // The sizes must agree before the rows are compared by number. ASSERT leaves only this
        // lambda, so the loop of edits goes on after a mismatch.
        ASSERT_EQ(got.GetSize(), memory.GetSize()) << step;
        for (int32_t r = 0; r < got.GetSize(); ++r) {
            ASSERT_EQ(i(got[r]).GetInt(), i(memory[r]).GetInt()) << step << " row " << r;
            ASSERT_EQ(s(got[r]).GetString(), s(memory[r]).GetString()) << step << " row " << r;
            ValueBuffer x, y;
            b(got[r]).GetBytes(x);
            b(memory[r]).GetBytes(y);
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(x.Data()), x.Length()),
                      std::string(reinterpret_cast<const char*>(y.Data()), y.Length()))
                << step << " row " << r;
            // Exact comparison is right even for thirds: both views were given the same number and
            // nothing is calculated with it in between.
            ASSERT_EQ(d(got[r]).GetDouble(), d(memory[r]).GetDouble()) << step;
            ASSERT_EQ(f(got[r]).GetFloat(), f(memory[r]).GetFloat()) << step;
        }
    };
    for (int step = 0; step < 1500; ++step) {
        int32_t size = memory.GetSize();
        int op = static_cast<int>(random() % 6);
        // Two of six draws insert, one removes and three replace. An empty view forces an
        // insertion, as the other branches take a remainder by `size`.
        if (op <= 1 || size == 0) {
            // One position more than there are rows, so that appending at the end is drawn too.
            int32_t at = static_cast<int32_t>(random() % (size + 1));
            int32_t count = 1 + static_cast<int32_t>(random() % 3);
            // The row is made once and given to both views, since a second call would draw other
            // values.
            FreeRow row = randomRow();
            stored.InsertAt(at, row, count);
            memory.InsertAt(at, row, count);
        } else if (op == 2) {
            int32_t at = static_cast<int32_t>(random() % size);
            // At most three rows, and no more than there are from `at` to the end; `at` is below
            // `size`, so the divisor is at least 1.
            int32_t count = 1 + static_cast<int32_t>(random() % std::min(size - at, 3));
            stored.RemoveAt(at, count);
            memory.RemoveAt(at, count);
        } else {
            int32_t at = static_cast<int32_t>(random() % size);
            FreeRow row = randomRow();
            stored.SetAt(at, row);
            memory.SetAt(at, row);
        }
        // A comparison reads every row, so it is made at each 25th step. A mismatch first reported
        // at step 50 therefore arose in steps 26 to 50.
        if (step % 25 == 0) expectSame(stored, step);
    }
    // The negative step numbers only label a failure: -1 is after the last edit, -2 after the
    // reload.
    expectSame(stored, -1);
    Reopen();
    expectSame(storage->ViewRef("t").GetView(), -2);
}

}  // namespace
}  // namespace ravlin
