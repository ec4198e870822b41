/*
 * Exercises ListBox through its public calls and through simulated Qt input: adding and searching
 * items, moving the selection, drawing and key handling. Each test builds its own lists and
 * compares what the accessors and hooks report with expected values. The tests that click or check
 * focus first show the window and wait for it, because those results depend on its state. The
 * drawing tests record rows or colours inside the draw hook, force a paint, and then check the
 * record.
 */
#include "platform/qt/list_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

namespace ravlin {
namespace {

// Reads the rows back in list order, so one comparison checks the count, the texts and their
// positions.
std::vector<std::string> Texts(const ListBox& list) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < list.Count(); ++i) texts.push_back(list.Text(i));
    return texts;
}

std::vector<int32_t> Values(const ListBox& list) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < list.Count(); ++i) values.push_back(list.Value(i));
    return values;
}

TEST(ListBox, SortedListKeepsTheEngineOrderIgnoringCase) {
    ListBox list(ListBox::Kind::kSortedStrings);
    // The direction of folding matters here: "_" is 0x5F, above "A" (0x41) but below "a" (0x61),
    // so folding to upper case would put it last instead of first.
    for (const char* name : {"b.rvc", "A.rvc", "_x.rvc", "a2.rvc", "B.RVC"}) list.AddString(name);
    // Letters fold to lower case, so "_" sorts first; equal texts keep the
    // order in which they came.
    EXPECT_EQ(Texts(list),
              (std::vector<std::string>{"_x.rvc", "A.rvc", "a2.rvc", "b.rvc", "B.RVC"}));
    // The unsorted kind keeps the order of adding, even when a sort would swap the two names.
    ListBox plain(ListBox::Kind::kStrings);
    plain.AddNames({"b", "a"});
    EXPECT_EQ(Texts(plain), (std::vector<std::string>{"b", "a"}));
}

// With start 0, the prefix "disk1" skips row 0, fails on "docs.rvc" and stops at row 2,
// "Disk10.rvc". With start 2 it fails on row 3, wraps and finds row 0. An empty prefix matches
// whichever row is tried first, so start 3 gives 0.
TEST(ListBox, SearchesWrapFromTheItemAfterStart) {
    ListBox list(ListBox::Kind::kStrings);
    list.AddNames({"DISK1.rvc", "docs.rvc", "Disk10.rvc", "other.rvc"});
    struct Case {
        bool exact;
        int32_t start;
        const char* text;
        int32_t found;
    } cases[] = {
        {true, -1, "disk1.RVC", 0}, {true, 0, "disk1.rvc", 0},  // wraps back to itself
        {true, -1, "disk1", -1},    {true, 7, "OTHER.rvc", 3},  // a bad start is -1
        {false, -1, "disk1", 0},    {false, 0, "disk1", 2},       {false, 2, "DISK1", 0},
        {false, -1, "d", 0},        {false, -1, "docs.rvc.", -1}, {false, 3, "", 0},
    };
    for (const Case& c : cases) {
        const int32_t found =
            c.exact ? list.FindStringExact(c.start, c.text) : list.FindString(c.start, c.text);
        EXPECT_EQ(found, c.found) << (c.exact ? "exact " : "prefix ") << c.text << " from "
                                  << c.start;
    }
    // An empty prefix would match any row, but with no rows the answer is still -1.
    ListBox empty(ListBox::Kind::kStrings);
    EXPECT_EQ(empty.FindString(-1, ""), -1);
}

TEST(ListBox, SelectionHookFollowsTheUserNotTheCode) {
    ListBox list(ListBox::Kind::kValues);
    list.resize(200, 200);
    for (int32_t v = 0; v < 5; ++v) list.AddItem(v * 10);
    int changes = 0;
    list.SetOnSelectionChange([&] { ++changes; });
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

    // A selection set by code moves the caret too, but must leave the hook uncalled.
    list.SetCurSel(1);
    EXPECT_EQ(list.CurSel(), 1);
    EXPECT_EQ(list.Caret(), 1);
    EXPECT_EQ(changes, 0);

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.ItemRect(3).center());
    EXPECT_EQ(list.CurSel(), 3);
    EXPECT_EQ(changes, 1);

    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.CurSel(), 4);
    EXPECT_EQ(changes, 2);

    // Clearing the selection and emptying the list are also done by code, so the count stays at
    // the 2 reached by the click and the key.
    list.SetCurSel(-1);
    EXPECT_EQ(list.CurSel(), -1);
    list.ResetContent();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(changes, 2);
}

TEST(ListBox, InsertsWithRedrawOffMoveTheSelectionDown) {
    // The directory list is built as the children, then the path inserted
    // above them one by one with the current directory selected first.
    ListBox list(ListBox::Kind::kValues);
    list.resize(200, 200);
    list.show();
    list.SetRedraw(false);
    list.AddItem(7);
    list.AddItem(8);
    list.InsertItem(0, 4);
    list.SetCurSel(0);
    // The selection sits on value 4 at row 0. Each insert above it pushes it down one row, to 1
    // and then 2, and CurSel must already say so while redraw is off.
    list.InsertItem(0, 1);
    list.InsertItem(0, 0);
    EXPECT_EQ(list.CurSel(), 2);
    list.SetRedraw(true);
    EXPECT_EQ(Values(list), (std::vector<int32_t>{0, 1, 4, 7, 8}));
    EXPECT_EQ(list.CurSel(), 2);
    EXPECT_EQ(list.Caret(), 2);
    // Qt's own selection model has to agree with CurSel once redraw is back on. The size is
    // asserted because first() on an empty list is not allowed.
    ASSERT_EQ(list.selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(list.selectionModel()->selectedIndexes().first().row(), 2);
    // Rows out of range read as 0 or an empty text.
    EXPECT_EQ(list.Value(99), 0);
    EXPECT_EQ(list.Text(-1), "");
}

TEST(ListBox, DrawsOnlyTheVisibleItemsOfAHugeList) {
    ListBox list(ListBox::Kind::kValues);
    list.resize(300, 200);
    list.SetItemHeight(10);
    std::vector<int32_t> drawn;
    list.SetDrawItem([&](ItemCanvas& canvas) {
        drawn.push_back(canvas.Index());
        canvas.DrawItemText(std::to_string(list.Value(canvas.Index())), 0);
    });
    list.SetRedraw(false);
    for (int32_t v = 0; v < 100000; ++v) list.AddItem(v);
    list.SetRedraw(true);
    EXPECT_EQ(list.Count(), 100000);
    EXPECT_EQ(list.ItemRect(1).top() - list.ItemRect(0).top(), 10);

    // Selecting the row must also scroll it into view, or the rows drawn below would not lie near
    // 50000.
    list.SetCurSel(50000);
    drawn.clear();
    list.grab();
    // Without this check the loop over drawn rows would pass when nothing was painted.
    ASSERT_FALSE(drawn.empty());
    // A 200 pixel high list has room for about 20 rows of 10 pixels; 40 leaves a margin while
    // still ruling out a walk over all items.
    EXPECT_LT(drawn.size(), 40u);
    for (int32_t index : drawn) {
        EXPECT_GE(index, 49970);
        EXPECT_LE(index, 50030);
    }
}

TEST(ListBox, HighlightsTheSelectionOnlyInTheFocusedList) {
    QWidget window;
    ListBox first(ListBox::Kind::kStrings, &window);
    ListBox second(ListBox::Kind::kStrings, &window);
    first.setGeometry(0, 0, 150, 100);
    second.setGeometry(150, 0, 150, 100);
    for (ListBox* list : {&first, &second}) {
        list->AddNames({"a", "b"});
        list->SetCurSel(1);
    }
    QColor focusedBackground, unfocusedBackground;
    // Each flag starts at the opposite of its expected value, so a draw hook that never runs makes
    // the test fail.
    bool focusedFlag = false, unfocusedFlag = true;
    first.SetDrawItem([&](ItemCanvas& canvas) {
        if (canvas.Index() == 1) {
            focusedBackground = canvas.Background();
            focusedFlag = canvas.HasFocus();
        }
    });
    second.SetDrawItem([&](ItemCanvas& canvas) {
        if (canvas.Index() == 1) {
            unfocusedBackground = canvas.Background();
            unfocusedFlag = canvas.HasFocus();
        }
    });
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    first.setFocus();
    ASSERT_TRUE(first.hasFocus());
    // repaint() paints at once, so both hooks have run before the checks.
    first.repaint();
    second.repaint();
    EXPECT_TRUE(focusedFlag);
    EXPECT_FALSE(unfocusedFlag);
    EXPECT_EQ(focusedBackground, first.palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(unfocusedBackground, second.palette().color(QPalette::Active, QPalette::Base));
}

TEST(ListBox, KeyHookThenCharacterHookThenTheListsOwnKeys) {
    ListBox list(ListBox::Kind::kStrings);
    list.AddNames({"a", "b", "c"});
    std::vector<std::string> seen;
    list.SetOnKey([&](int key) { seen.push_back("key " + std::to_string(key)); });
    list.SetOnCharacter([&](char32_t c) {
        seen.push_back("char " + std::to_string(static_cast<int>(c)));
        return c == U' ';
    });
    list.show();
    list.SetCurSel(0);
    QTest::keyClick(&list, Qt::Key_D);
    QTest::keyClick(&list, Qt::Key_Space);
    QTest::keyClick(&list, Qt::Key_Down);
    // The key hook reports the key code (68 for D), then the character hook the typed character
    // (100 for "d"). Down types no character, so it leaves one entry only.
    EXPECT_EQ(seen, (std::vector<std::string>{"key 68", "char 100", "key 32", "char 32",
                                              "key " + std::to_string(Qt::Key_Down)}));
    // Space was handled by the hook; Down still moved the selection.
    EXPECT_EQ(list.CurSel(), 1);
}

}  // namespace
}  // namespace ravlin
