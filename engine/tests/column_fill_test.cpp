// Filling whole columns at once (View::SetInts, View::SetStrings) must give
// the very bytes that setting the same values row by row gives, in memory
// and in the committed file, and behave like the row-by-row path wherever
// it cannot take the one-step route.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/tests/persist_test_util.h"

namespace ravlin {
namespace {

struct Columns {
    std::vector<std::string> texts;
    std::vector<int32_t> numbers;
};

const StringProperty kText("text");
const IntProperty kNumber("number");

// Writes one stored view of the columns' row count into a new file, its
// values put in by `fill`, and returns the committed file's bytes.
std::vector<uint8_t> WriteFile(const TempDir& dir, const std::string& name, const Columns& c,
                               const std::function<void(View&, const Columns&)>& fill) {
    std::remove(dir.File(name).c_str());  // a new file every time
    {
        Storage storage(dir.File(name).c_str(), Storage::kReadWrite);
        View outer = storage.GetAs("outer[inner[text:S,number:I]]");
        outer.SetSize(2);
        static const ViewProperty inner("inner");
        View view = inner(outer[1]).GetView();
        view.SetSize(static_cast<int32_t>(c.texts.size()));
        fill(view, c);
        storage.Commit();
    }
    return dir.Read(name);
}

void RowByRow(View& view, const Columns& c) {
    for (int32_t r = 0; r < view.GetSize(); ++r) {
        kText(view[r]).SetString(c.texts[r]);
        kNumber(view[r]).SetInt(c.numbers[r]);
    }
}

void AtOnce(View& view, const Columns& c) {
    std::vector<std::string_view> texts(c.texts.begin(), c.texts.end());
    view.SetStrings(kText, texts.data(), static_cast<int32_t>(texts.size()));
    view.SetInts(kNumber, c.numbers.data(), static_cast<int32_t>(c.numbers.size()));
}

Columns Make(std::vector<std::string> texts, std::vector<int32_t> numbers) {
    texts.resize(numbers.size());
    return {std::move(texts), std::move(numbers)};
}

TEST(ColumnFillTest, WritesTheBytesOfTheRowByRowPath) {
    std::mt19937 random(7);
    Columns big;
    for (int i = 0; i < 3000; ++i) {
        big.texts.push_back(std::string(1 + random() % 20, static_cast<char>('a' + random() % 26)));
        big.numbers.push_back(static_cast<int32_t>(random()));
    }
    Columns dosDates = big;
    for (int32_t& n : dosDates.numbers) n = 0x3000 + static_cast<int32_t>(random() % 0x2000);
    const std::vector<std::pair<const char*, Columns>> cases = {
        {"no rows", Make({}, {})},
        {"defaults only", Make({"", "", ""}, {0, 0, 0})},
        {"one bit, padded size", Make({"a", "b", "c"}, {1, 0, 1})},
        {"two bits", Make({"ab", "", "c"}, {3, 2})},
        {"four bits, half a byte left", Make({"x"}, {15, 0, 7, 1, 9, 2, 3, 4, 5})},
        {"widened from one bit to four", Make({"w"}, {1, 0, 1, 1, 0, 1, 1, 0, 9})},
        {"empty texts at the end", Make({"x", "", ""}, {0, 0, 0})},
        {"empty texts first", Make({"", "", "y"}, {0, 0, 0})},
        {"signed bytes", Make({"n"}, {-1, 5, 127, -128})},
        {"sixteen bits", Make({"p", "q"}, {300, -300})},
        {"thirty-two bits", Make({"r", "s"}, {70000, -5})},
        {"many rows across segments", big},
        {"many rows of dates", dosDates},
    };
    TempDir dir;
    for (const auto& [label, columns] : cases) {
        SCOPED_TRACE(label);
        const std::vector<uint8_t> expected = WriteFile(dir, "rows.dat", columns, RowByRow);
        EXPECT_EQ(WriteFile(dir, "once.dat", columns, AtOnce), expected);

        Storage storage(dir.File("once.dat").c_str(), Storage::kReadOnly);
        static const ViewProperty inner("inner");
        View view = inner(storage.GetAs("outer[inner[text:S,number:I]]")[1]).GetView();
        ASSERT_EQ(view.GetSize(), static_cast<int32_t>(columns.texts.size()));
        for (int32_t r = 0; r < view.GetSize(); ++r) {
            ASSERT_EQ(kText(view[r]).GetString(), columns.texts[r]) << "row " << r;
            ASSERT_EQ(kNumber(view[r]).GetInt(), columns.numbers[r]) << "row " << r;
        }
    }
}

// Where the column is not in its default state, or something follows the
// view, the values go in row by row: same result, and derived views hear
// of the change.
TEST(ColumnFillTest, FallsBackWhereOneStepWouldBeWrong) {
    TempDir dir;
    const Columns columns = Make({"delta", "alpha", "charlie", "bravo"}, {4, -1, 300, 2});

    // Values set already: only the rows given change.
    Columns before = Make({"old", "", "", "old"}, {9, 0, 0, 9});
    auto overwrite = [&](auto fill) {
        return [&, fill](View& view, const Columns& c) {
            RowByRow(view, before);
            fill(view, c);
        };
    };
    EXPECT_EQ(WriteFile(dir, "once.dat", columns, overwrite(AtOnce)),
              WriteFile(dir, "rows.dat", columns, overwrite(RowByRow)));

    // Fewer values than rows: the rest keep their defaults.
    auto firstTwo = [](View& view, const Columns& c) {
        const std::string_view texts[] = {c.texts[0], c.texts[1]};
        view.SetStrings(kText, texts, 2);
        view.SetInts(kNumber, c.numbers.data(), 2);
    };
    auto firstTwoByRow = [](View& view, const Columns& c) {
        for (int32_t r = 0; r < 2; ++r) {
            kText(view[r]).SetString(c.texts[r]);
            kNumber(view[r]).SetInt(c.numbers[r]);
        }
    };
    EXPECT_EQ(WriteFile(dir, "once.dat", columns, firstTwo),
              WriteFile(dir, "rows.dat", columns, firstTwoByRow));

    // A sorted view derived from the stored one follows the fill.
    WriteFile(dir, "sorted.dat", columns, [](View& view, const Columns& c) {
        View sorted = view.SortOn(View(kText));
        AtOnce(view, c);
        ASSERT_EQ(sorted.GetSize(), 4);
        EXPECT_EQ(kText(sorted[0]).GetString(), "alpha");
        EXPECT_EQ(kNumber(sorted[0]).GetInt(), -1);
        EXPECT_EQ(kText(sorted[3]).GetString(), "delta");
    });

    // A view in memory, which gains the properties.
    View memory;
    memory.SetSize(4);
    AtOnce(memory, columns);
    EXPECT_EQ(memory.Description(), "[text:S,number:I]");
    EXPECT_EQ(kText(memory[2]).GetString(), "charlie");
    EXPECT_EQ(kNumber(memory[2]).GetInt(), 300);
}

}  // namespace
}  // namespace ravlin
