// Views, rows, free rows and value references as the application uses them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/engine.h"

namespace ravlin {
namespace {

const StringProperty pName("v_name");
const IntProperty pSize("v_size");
const IntProperty pParent("v_parent");
const IntProperty pDate("v_date");
const FloatProperty pRatio("v_ratio");
const DoubleProperty pExact("v_exact");
const BytesProperty pBlob("v_blob");
const ViewProperty pFiles("v_files");
const ViewProperty pOther("v_other");

TEST(ViewTest, TypedValuesRoundTrip) {
    View view;
    Row row = view[view.Add(FreeRow())];
    pSize(row).SetInt(-7);
    // The value is narrowed to float when stored, so it reads back as 0.1f widened to double,
    // which differs from 0.1. The double property below keeps 0.1 exactly.
    pRatio(row).SetFloat(0.1);
    pExact(row).SetDouble(0.1);
    pName(row).SetString("hello");
    // The length is given because the first byte is zero and would end a C string at once.
    pBlob(row).SetBytes(ValueBuffer("\x00\x01\x02", 3));
    View nested;
    nested.Add(pName["inner"]);
    pFiles(row).SetView(nested);

    EXPECT_EQ(-7, pSize(row).GetInt());
    EXPECT_EQ(static_cast<double>(0.1f), pRatio(row).GetFloat());
    EXPECT_EQ(0.1, pExact(row).GetDouble());
    EXPECT_EQ("hello", pName(row).GetString());
    ValueBuffer blob;
    pBlob(row).GetBytes(blob);
    ASSERT_EQ(3u, blob.Length());
    EXPECT_EQ(0, std::memcmp(blob.Data(), "\x00\x01\x02", 3));
    View back = pFiles(row).GetView();
    // The row stores a reference to the nested sequence, not a copy of its rows, so both views
    // share one sequence.
    EXPECT_EQ(nested.GetSequence(), back.GetSequence());
    EXPECT_EQ("inner", pName(back[0]).GetString());
}

TEST(ViewTest, MissingPropertiesReadAsDefaultsWithoutBeingAdded) {
    View view;
    view.Add(pName["a"]);
    EXPECT_EQ(0, pSize(view[0]).GetInt());
    EXPECT_EQ(0.0, pExact(view[0]).GetDouble());
    ValueBuffer blob;
    pBlob(view[0]).GetBytes(blob);
    EXPECT_EQ(0u, blob.Length());
    EXPECT_EQ(1, view.NumProperties());

    // A nested view that was never set is a new empty view, not stored in
    // the row until SetView stores it.
    View files = pFiles(view[0]).GetView();
    // The row goes into the loose view only; reading v_files again below gives another new empty
    // view.
    files.Add(pName["x"]);
    EXPECT_EQ(0, pFiles(view[0]).GetView().GetSize());
    pFiles(view[0]).SetView(files);
    EXPECT_EQ(1, pFiles(view[0]).GetView().GetSize());
}

TEST(ViewTest, AddToAnEmptyViewTakesTheRowsProperties) {
    View view;
    EXPECT_EQ(0, view.Add(pName["a"] + pSize[5]));
    EXPECT_EQ(2, view.NumProperties());
    // The columns are created in the order in which the added row has its properties.
    EXPECT_EQ(0, view.FindProperty(pName));
    EXPECT_EQ(1, view.FindProperty(pSize));
    EXPECT_EQ(1, view.GetSize());
}

TEST(ViewTest, PlusTakesTheSecondRowsValueWhereBothHaveOne) {
    // The left side brings v_name and v_size 1. The right side overwrites v_size with 2 in its old
    // position and appends v_date 3, so the order is v_name, v_size, v_date.
    FreeRow joined = (pName["a"] + pSize[1]) + (pSize[2] + pDate[3]);
    View view;
    view.Add(joined);
    ASSERT_EQ(3, view.NumProperties());
    EXPECT_EQ(pName.Id(), view.NthProperty(0).Id());
    EXPECT_EQ(pSize.Id(), view.NthProperty(1).Id());
    EXPECT_EQ(pDate.Id(), view.NthProperty(2).Id());
    EXPECT_EQ(2, pSize(view[0]).GetInt());
    EXPECT_EQ("a", pName(view[0]).GetString());
}

TEST(ViewTest, FindComparesOnlyTheKeysProperties) {
    View view;
    view.Add(pName["b"] + pSize[1]);
    view.Add(pName["A"] + pSize[2]);
    view.Add(pName["a"] + pSize[3]);
    EXPECT_EQ(1, view.Find(pName["a"]));  // string values ignore letter case
    // Row 1 matches the name but has size 2, so the search goes on to row 2, where both values
    // match.
    EXPECT_EQ(2, view.Find(pName["a"] + pSize[3]));
    // The start row itself is searched.
    EXPECT_EQ(2, view.Find(pName["a"], 2));
    EXPECT_EQ(-1, view.Find(pName["a"], 3));  // start at GetSize()
    EXPECT_EQ(-1, view.Find(pName["c"]));
    EXPECT_EQ(1, view.Find(FreeRow(), 1));  // a key without properties
    EXPECT_EQ(0, view.Find(pDate[0]));      // missing property reads as default
    EXPECT_EQ(-1, view.Find(pDate[1]));
    // The key is a row of the searched view, which Find copies before it begins.
    EXPECT_EQ(0, view.Find(view[0]));
}

TEST(ViewTest, SetSizeGrowsWithDefaultsAndShrinksFromTheEnd) {
    View view;
    view.Add(pName["keep"] + pSize[9]);
    view.RemoveAt(0);
    // The new rows must hold defaults; "keep" and 9 from the removed row must not show up again.
    view.SetSize(5);
    EXPECT_EQ(5, view.GetSize());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ("", pName(view[i]).GetString());
        EXPECT_EQ(0, pSize(view[i]).GetInt());
    }
    pSize(view[1]).SetInt(11);
    // The second argument has no effect on the size.
    view.SetSize(2, 100);
    EXPECT_EQ(2, view.GetSize());
    EXPECT_EQ(11, pSize(view[1]).GetInt());
}

TEST(ViewTest, SetAtBeyondTheEndGrowsTheView) {
    View view;
    for (int i = 0; i < 3; ++i) view.Add(pSize[i]);
    // Three rows become eight; rows 3 to 6 are filled in between and read as defaults.
    view.SetAt(7, pSize[70] + pName["seven"]);
    EXPECT_EQ(8, view.GetSize());
    EXPECT_EQ(70, pSize(view[7]).GetInt());
    EXPECT_EQ("seven", pName(view[7]).GetString());
    EXPECT_EQ(0, pSize(view[5]).GetInt());
}

TEST(ViewTest, RowAssignmentCopiesAllValuesAndResetsMissingOnes) {
    View view;
    view.Add(pName["a"] + pSize[1]);
    view.Add(pName["b"] + pSize[2]);
    view[1] = view[1];  // itself: nothing changes
    EXPECT_EQ("b", pName(view[1]).GetString());
    // The source has no v_name, so that value is reset to "". It brings v_date, which becomes a
    // column of the whole view, and row 1 reads 0 there.
    view[0] = pSize[5] + pDate[6];
    EXPECT_EQ("", pName(view[0]).GetString());
    EXPECT_EQ(5, pSize(view[0]).GetInt());
    EXPECT_EQ(6, pDate(view[0]).GetInt());
    EXPECT_EQ(0, pDate(view[1]).GetInt());
}

TEST(ViewTest, FreeRowCopiesAreIndependent) {
    FreeRow a = pName["a"];
    FreeRow b(a);
    // The copy has its own one-row table, so this write does not reach a.
    pName(b).SetString("b");
    EXPECT_EQ("a", pName(a).GetString());
    EXPECT_EQ("b", pName(b).GetString());
}

TEST(ViewTest, GetIndexOfKnowsRowsOfThisViewAndOfViewsDerivedFromIt) {
    View view;
    for (const char* name : {"c", "a", "b"}) view.Add(pName[name]);
    // Sorted by name the rows are a, b, c, which are rows 1, 2 and 0 of the base view.
    View sorted = view.SortOn(View(pName));
    EXPECT_EQ(2, view.GetIndexOf(view[2]));
    EXPECT_EQ(1, view.GetIndexOf(sorted[0]));
    EXPECT_EQ(0, view.GetIndexOf(sorted[2]));
    EXPECT_EQ(-1, View().GetIndexOf(view[0]));
    // Indexes are mapped from a derived view back to its base, not the other way, so a base row is
    // not found in the sorted view.
    EXPECT_EQ(-1, sorted.GetIndexOf(view[0]));
}

TEST(ViewTest, ViewsShareTheirSequence) {
    View a;
    View b = a;
    // Copying a View copies the reference to the sequence, so a row added through b is seen
    // through a.
    b.Add(pSize[1]);
    EXPECT_EQ(1, a.GetSize());
    View c;
    c = b;
    c = c;
    EXPECT_EQ(a.GetSequence(), c.GetSequence());
}

TEST(ViewDescriptionTest, DescribesNestedStructures) {
    View view;
    // No properties gives an empty text, not an empty pair of brackets.
    EXPECT_EQ("", view.Description());

    View files;
    files.Add(pName["f"] + pSize[1] + pDate[2]);
    view.Add(pName["d"] + pParent[0] + pFiles[files]);
    // A nested view is written as its name followed by its own bracketed list, without a type
    // letter.
    EXPECT_EQ("[v_name:S,v_parent:I,v_files[v_name:S,v_size:I,v_date:I]]", view.Description());
}

TEST(ViewDescriptionTest, MergesTheRowsNestedViewsAndMarksConflicts) {
    View first;
    first.Add(pName["x"] + pSize[1]);
    View second;
    second.Add(pDate[1] + pSize[2]);
    View third;
    // A second property with the name v_size but of type string. The description matches by name,
    // so it meets the integer v_size of the other two rows.
    third.Add(StringProperty("v_size")["text"]);
    View view;
    view.Add(pFiles[first]);
    view.Add(pFiles[second]);
    view.Add(pFiles[third]);
    // The first row gives v_name and v_size, the second adds v_date at the end, and the third
    // turns the type of v_size into '?'.
    EXPECT_EQ("[v_files[v_name:S,v_size:?,v_date:I]]", view.Description());
}

TEST(ViewDescriptionTest, LeavesOutNestedViewsWithoutProperties) {
    View view;
    view.Add(pName["d"] + pParent[0] + pFiles[View()]);
    view.Add(pOther[View()]);
    // Neither v_files nor v_other has anything below it, so both names are dropped, not just their
    // brackets.
    EXPECT_EQ("[v_name:S,v_parent:I]", view.Description());
}

TEST(ViewDescriptionTest, AViewInsideItselfEndsTheDescription) {
    // The nested level meets a view that is already being described, so it
    // stays empty and is left out, instead of recursing without end.
    View view;
    view.Add(pName["loop"]);
    // The view's table now holds a reference to itself, which alone would keep it alive for good.
    pFiles(view[0]).SetView(view);
    EXPECT_EQ("[v_name:S]", view.Description());
    pFiles(view[0]).SetView(View());  // break the cycle so the view can go
}

}  // namespace
}  // namespace ravlin
