// Derived views over the views of a file: sorting and selecting work the
// same on column formats, follow changes, and outlive the storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "text/tests/temp_dir.h"

namespace ravlin {
namespace {

const StringProperty pName("name");
const IntProperty pSize("size");

std::vector<std::string> Names(const View& view) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < view.GetSize(); ++i) names.push_back(pName(view[i]).GetString());
    return names;
}

TEST(DerivedStoredTest, SortAndSelectOverAStoredViewFollowItAndOutliveTheStorage) {
    test::TempDir dir;
    const std::string path = dir.File("sorted.rvc");
    {
        Storage storage(path.c_str(), Storage::kReadWrite);
        View files = storage.GetAs("files[name:S,size:I]");
        for (auto [name, size] : {std::pair{"m", 2}, {"C", 1}, {"a long name past sixteen", 2}}) {
            files.Add(pName[name] + pSize[size]);
        }
        storage.Commit();
    }

    View sorted, selected, files;
    {
        Storage storage(path.c_str(), Storage::kReadWrite);
        files = storage.ViewRef("files").GetView();
        sorted = files.SortOn(View(pName));
        selected = files.Select(pSize[2]);
        EXPECT_EQ((std::vector<std::string>{"a long name past sixteen", "C", "m"}), Names(sorted));
        EXPECT_EQ((std::vector<std::string>{"m", "a long name past sixteen"}), Names(selected));

        files.Add(pName["b"] + pSize[2]);
        pSize(files[1]).SetInt(2);
        EXPECT_EQ((std::vector<std::string>{"a long name past sixteen", "b", "C", "m"}),
                  Names(sorted));
        EXPECT_EQ((std::vector<std::string>{"m", "C", "a long name past sixteen", "b"}),
                  Names(selected));
    }
    // The storage is gone; the views now read their values from memory.
    EXPECT_EQ((std::vector<std::string>{"a long name past sixteen", "b", "C", "m"}), Names(sorted));
    files.RemoveAt(0);
    EXPECT_EQ((std::vector<std::string>{"a long name past sixteen", "b", "C"}), Names(sorted));
    EXPECT_EQ((std::vector<std::string>{"C", "a long name past sixteen", "b"}), Names(selected));
}

// A loaded integer column is read in place at every width the file can give
// it, and sorting compares the values: integers as signed numbers, floats
// and doubles as floating point (not as their bit patterns).
TEST(DerivedStoredTest, LoadedNumbersReadAndSortByValueAtEveryWidth) {
    const std::vector<std::vector<int32_t>> widths = {
        {1, 0, 1, 1, 0},                   // 1 bit
        {3, 0, 2, 1, 3, 2},                // 2 bits
        {15, 7, 0, 9, 3},                  // 4 bits
        {-100, 100, 0, -1, 5},             // 8 bits
        {-30000, 30000, 255, -129, 0},     // 16 bits
        {-2000000000, 2000000000, 65536},  // 32 bits
    };
    const IntProperty pValue("value");
    const FloatProperty pFloat("float");
    const DoubleProperty pDouble("double");
    test::TempDir dir;
    for (std::size_t w = 0; w < widths.size(); ++w) {
        SCOPED_TRACE(w);
        const std::vector<int32_t>& values = widths[w];
        const std::string path = dir.File("numbers" + std::to_string(w) + ".rvc");
        {
            Storage storage(path.c_str(), Storage::kReadWrite);
            View rows = storage.GetAs("rows[value:I,float:F,double:D]");
            for (int32_t v : values) rows.Add(pValue[v] + pFloat[-v / 2.0] + pDouble[v * 1.5]);
            storage.Commit();
        }
        Storage storage(path.c_str(), Storage::kReadOnly);
        View rows = storage.ViewRef("rows").GetView();
        ASSERT_EQ(rows.GetSize(), static_cast<int32_t>(values.size()));
        std::vector<int32_t> read;
        for (int32_t i = 0; i < rows.GetSize(); ++i) read.push_back(pValue(rows[i]).GetInt());
        EXPECT_EQ(read, values);

        std::vector<int32_t> ascending = values;
        std::sort(ascending.begin(), ascending.end());
        std::vector<int32_t> descending(ascending.rbegin(), ascending.rend());
        auto order = [&](const View& sorted) {
            std::vector<int32_t> out;
            for (int32_t i = 0; i < sorted.GetSize(); ++i)
                out.push_back(pValue(sorted[i]).GetInt());
            return out;
        };
        EXPECT_EQ(order(rows.SortOn(View(pValue))), ascending);
        EXPECT_EQ(order(rows.SortOn(View(pFloat))), descending);
        EXPECT_EQ(order(rows.SortOn(View(pDouble))), ascending);
    }

    // Sorting and selecting again after a change see the new value.
    Storage storage(dir.File("numbers3.rvc").c_str(), Storage::kReadWrite);
    View rows = storage.ViewRef("rows").GetView();
    EXPECT_EQ(rows.Select(pValue[5]).GetSize(), 1);
    EXPECT_EQ(pValue(rows.SortOn(View(pValue))[0]).GetInt(), -100);
    pValue(rows[4]).SetInt(-1000);
    EXPECT_EQ(rows.Select(pValue[5]).GetSize(), 0);
    EXPECT_EQ(pValue(rows.SortOn(View(pValue))[0]).GetInt(), -1000);
    rows.RemoveAt(4);
    EXPECT_EQ(pValue(rows.SortOn(View(pValue))[0]).GetInt(), -100);
}

// Sorting on a loaded string column compares the names in place, also once
// a change has moved the column into segments and some names straddle two.
TEST(DerivedStoredTest, SortingLoadedNamesMatchesTheNameOrderBeforeAndAfterAChange) {
    test::TempDir dir;
    const std::string path = dir.File("names.rvc");
    std::vector<std::string> names;
    for (int i = 0; i < 600; ++i) {
        names.push_back(std::string(1, static_cast<char>((i * 37) % 26 + (i % 2 ? 'a' : 'A'))) +
                        "-name-of-row-" + std::to_string((i * 7919) % 600));
    }
    {
        Storage storage(path.c_str(), Storage::kReadWrite);
        View files = storage.GetAs("files[name:S]");
        for (const std::string& name : names) files.Add(pName[name.c_str()]);
        storage.Commit();
    }
    Storage storage(path.c_str(), Storage::kReadWrite);
    View files = storage.ViewRef("files").GetView();
    auto expected = [&names] {
        std::vector<std::string> sorted = names;
        std::stable_sort(
            sorted.begin(), sorted.end(),
            [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
        return sorted;
    };
    EXPECT_EQ(Names(files.SortOn(View(pName))), expected());
    names[5] = "zz-changed-to-a-longer-name-that-moves-the-rest";
    pName(files[5]).SetString(names[5]);
    EXPECT_EQ(Names(files.SortOn(View(pName))), expected());
}

// SetInts writes an all-default column in one step; a sort or selection
// made afterwards must still see the new values, even when an earlier
// derived view had read the column (and its cached integers) before.
TEST(DerivedStoredTest, SetIntsInOneStepIsSeenBySortsAndSelectionsMadeLater) {
    test::TempDir dir;
    Storage storage(dir.File("ints.rvc").c_str(), Storage::kReadWrite);
    View files = storage.GetAs("files[name:S,size:I]");
    for (const char* name : {"a", "b", "c"}) files.Add(pName[name]);
    EXPECT_EQ(files.Select(pSize[0]).GetSize(), 3);
    const int32_t sizes[] = {30, 10, 20};
    files.SetInts(pSize, sizes, 3);
    const View selected = files.Select(pSize[20]);
    ASSERT_EQ(selected.GetSize(), 1);
    EXPECT_EQ(pName(selected[0]).GetString(), "c");
    EXPECT_EQ((std::vector<std::string>{"b", "c", "a"}), Names(files.SortOn(View(pSize))));
}

}  // namespace
}  // namespace ravlin
