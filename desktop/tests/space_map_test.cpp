/*
 * Exercises a SpaceMapWindow through simulated clicks, keys and pointer moves, checking its zoom
 * level, selection, status line and layout, and what it changes in the main window. The first test
 * opens the map by the menu, where the modal script records the request; the others construct the
 * window themselves and show it. They look up a cell's index in the layout of the current level,
 * turn it into a point on the map widget and send the event there. An index belongs to one layout,
 * so it has to be looked up again after a zoom.
 */
#include "desktop/space_map.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "catalog/display_format.h"
#include "desktop/main_window.h"
#include "desktop/tests/dialog_test_util.h"
#include "desktop/tests/window_test_util.h"
#include "platform/qt/feedback.h"
#include "platform/qt/modal.h"
#include "platform/qt/paint_area.h"

namespace ravlin {
namespace {

// The "dirs" rows of DISK1.rvc: C: (0), DOS (1), WINDOWS (2), GAMES (3, no
// files), SYSTEM (4, inside WINDOWS).
constexpr int32_t kWindows = 2;
constexpr int32_t kSystem = 4;

class SpaceMapTest : public ::testing::Test {
  protected:
    ScopedModalScript script;

    void SetUp() override {
        // The status line is compared with literal text such as "264,016 bytes" and "07/11/95", so
        // the number and date formats must be the defaults in each test.
        SetIntlSettings(IntlSettings{});
        // The beep counter outlives a single test; starting from zero lets the tests compare it
        // with absolute numbers.
        ResetBeepCount();
    }

    // The cell of a directory in the map shown, or of a file by name.
    static int32_t DirectoryCell(SpaceMapWindow& map, int32_t dir) {
        const std::vector<SpaceCell>& cells = map.Layout().Cells();
        // Cell 0 is passed over, so a found cell has a positive index and -1 means there is none.
        // Callers can therefore check for a result greater than 0.
        for (size_t i = 1; i < cells.size(); ++i) {
            // The directory number alone does not decide: a cell of another group may carry the
            // same number, and clicking it would not test the directory's own frame.
            if (cells[i].dir == dir && cells[i].group == SpaceGroup::kDirectory)
                return static_cast<int32_t>(i);
        }
        return -1;
    }
    static int32_t FileCell(SpaceMapWindow& map, const std::string& path) {
        for (size_t i = 0; i < map.Layout().Cells().size(); ++i) {
            // The space added to the path makes the match end with the whole name: "C:\A.EX" does
            // not find "C:\A.EXE".
            if (map.Layout().Cells()[i].file >= 0 &&
                map.CellDescription(static_cast<int32_t>(i)).starts_with(path + " "))
                return static_cast<int32_t>(i);
        }
        return -1;
    }
    // A point of a cell: its top-left corner, on the frame and name strip
    // of a directory, or its middle.
    static QPoint CornerOf(SpaceMapWindow& map, int32_t cell) {
        // The cell is used as an index without a check, so the -1 of a failed lookup must not
        // reach this point. The rectangle is in layout units, which MapPoint turns into a point of
        // the widget.
        const LayoutRect& r = map.Layout().Cells()[cell].rect;
        return map.MapPoint(r.x + 2, r.y + 2);
    }
    static QPoint MiddleOf(SpaceMapWindow& map, int32_t cell) {
        const LayoutRect& r = map.Layout().Cells()[cell].rect;
        return map.MapPoint(r.x + r.width / 2, r.y + r.height / 2);
    }
};

TEST_F(SpaceMapTest, SearchMenuOpensTheMapOfTheOpenCatalogOnly) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    MainWindow window(false);
    window.Start();
    EXPECT_EQ(window.Menu().ItemText(kCommandSpaceMap), "Space &map...\tCTRL+M");
    script.AnswerDialog(0);
    window.Menu().Trigger(kCommandSpaceMap);  // no catalog open
    EXPECT_EQ(BeepCount(), 1);
    // Counted after the refused command, so the comparison below covers the second trigger alone
    // and does not depend on what was recorded earlier.
    const size_t before = script.Requests().size();

    window.CatalogList().SetCurSel(0);
    window.ShowSelectedCatalog();
    window.Menu().Trigger(kCommandSpaceMap);
    ASSERT_EQ(script.Requests().size(), before + 1);
    EXPECT_EQ(script.Requests().back().kind, ModalRequest::Kind::kDialog);
    EXPECT_EQ(script.Requests().back().text, "SpaceMap");
}

TEST_F(SpaceMapTest, ZoomsInByClicksAndBackByBackspaceAndThePathBar) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    MainWindow window(false);
    window.Start();
    window.CatalogList().SetCurSel(0);
    window.ShowSelectedCatalog();
    const OpenCatalog catalog("DISK1.rvc");
    SpaceMapWindow map(window, catalog, &window);
    map.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));
    EXPECT_EQ(map.PathButtons().size(), 1u);
    // Kept for its address: coming back to the root must yield this same object, not an equal one
    // built anew.
    const SpaceLayout* rootLayout = &map.Layout();

    const int32_t windows = DirectoryCell(map, kWindows);
    ASSERT_GT(windows, 0);
    QTest::mouseClick(&map.Map(), Qt::LeftButton, {}, CornerOf(map, windows));
    EXPECT_EQ(map.ZoomedDirectory(), kWindows);
    ASSERT_EQ(map.PathButtons().size(), 2u);
    EXPECT_EQ(map.PathButtons()[1]->text(), "WINDOWS");
    EXPECT_TRUE(map.PathButtons()[1]->font().bold()) << "the level shown";

    // The click has changed the layout shown, so SYSTEM is searched for among the cells of
    // WINDOWS.
    const int32_t system = DirectoryCell(map, kSystem);
    ASSERT_GT(system, 0);
    QTest::mouseClick(&map.Map(), Qt::LeftButton, {}, CornerOf(map, system));
    EXPECT_EQ(map.ZoomedDirectory(), kSystem);
    EXPECT_EQ(map.PathButtons().size(), 3u);

    QTest::keyClick(&map.Map(), Qt::Key_Backspace);
    EXPECT_EQ(map.ZoomedDirectory(), kWindows);
    QTest::keyClick(&map.Map(), Qt::Key_Backspace);
    EXPECT_EQ(map.ZoomedDirectory(), 0);
    EXPECT_EQ(&map.Layout(), rootLayout) << "each level is laid out once";
    // Checked before the third Backspace, so that the single beep counted afterwards can only come
    // from that key.
    EXPECT_EQ(BeepCount(), 0);
    QTest::keyClick(&map.Map(), Qt::Key_Backspace);
    EXPECT_EQ(BeepCount(), 1) << "no level above the root";

    // Two levels down, then straight back to the root by its button.
    map.ZoomTo(kSystem);
    QTest::mouseClick(map.PathButtons()[0], Qt::LeftButton);
    EXPECT_EQ(map.ZoomedDirectory(), 0);
    EXPECT_EQ(map.PathButtons().size(), 1u);
    EXPECT_TRUE(map.isVisible());
}

TEST_F(SpaceMapTest, StatusLineDescribesTheCellUnderThePointer) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    MainWindow window(false);
    const OpenCatalog catalog("DISK1.rvc");
    SpaceMapWindow map(window, catalog, &window);
    map.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));
    const int32_t user = FileCell(map, "C:\\WINDOWS\\SYSTEM\\USER.EXE");
    ASSERT_GT(user, 0);
    QTest::mouseMove(&map.Map(), MiddleOf(map, user));
    EXPECT_EQ(map.Status().Text(), "C:\\WINDOWS\\SYSTEM\\USER.EXE    264,016 bytes    07/11/95");
    // A directory: its subtree's bytes and newest date.
    QTest::mouseMove(&map.Map(), CornerOf(map, DirectoryCell(map, kWindows)));
    // The total includes the 264,016 bytes of USER.EXE one level further down, and the date is
    // later than that file's 07/11/95.
    EXPECT_EQ(map.Status().Text(), "C:\\WINDOWS\\    490,952 bytes    12/31/97");
}

TEST_F(SpaceMapTest, EnterShowsTheSelectedFileInTheMainWindow) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    MainWindow window(false);
    window.Start();
    window.CatalogList().SetCurSel(0);
    window.ShowSelectedCatalog();
    window.SortFiles(SortKey::Size, false);  // the map finds the row in this order
    const OpenCatalog catalog("DISK1.rvc");
    SpaceMapWindow map(window, catalog, &window);
    map.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));

    QTest::keyClick(&map.Map(), Qt::Key_Return);
    EXPECT_EQ(BeepCount(), 1) << "nothing selected";
    EXPECT_TRUE(map.isVisible());

    const int32_t config = FileCell(map, "C:\\CONFIG.SYS");
    ASSERT_GT(config, 0);
    QTest::mouseClick(&map.Map(), Qt::LeftButton, {}, MiddleOf(map, config));
    EXPECT_EQ(map.SelectedCell(), config);
    EXPECT_EQ(map.ZoomedDirectory(), 0) << "a click on a file only selects it";
    QTest::keyClick(&map.Map(), Qt::Key_Return);
    EXPECT_EQ(map.result(), QDialog::Accepted);
    EXPECT_FALSE(map.isVisible());
    EXPECT_EQ(window.FilesDir(), 0);
    // A selection of -1 would be passed on as a row number by the next line, so the test stops
    // here without one.
    ASSERT_GE(window.FileList().CurSel(), 0);
    EXPECT_EQ(window.FileItemTexts(window.FileList().CurSel()).first, "CONFIG.SYS");
    EXPECT_EQ(window.RightStatus().Text(), "CONFIG.SYS");
}

TEST_F(SpaceMapTest, ArrowKeysWalkTheFilesFromTheLargest) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    MainWindow window(false);
    const OpenCatalog catalog("DISK1.rvc");
    SpaceMapWindow map(window, catalog, &window);
    map.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));
    QTest::keyClick(&map.Map(), Qt::Key_Down);
    const int32_t user = FileCell(map, "C:\\WINDOWS\\SYSTEM\\USER.EXE");
    EXPECT_EQ(map.SelectedCell(), user) << "the largest file first";
    // Every step lands on another file, in the direction of the key.
    const std::pair<Qt::Key, QPoint> steps[] = {{Qt::Key_Left, {-1, 0}},
                                                {Qt::Key_Up, {0, -1}},
                                                {Qt::Key_Right, {1, 0}},
                                                {Qt::Key_Down, {0, 1}}};
    for (const auto& [key, way] : steps) {
        const int32_t before = map.SelectedCell();
        const int64_t beeps = BeepCount();
        QTest::keyClick(&map.Map(), key);
        // A beep means there was no file to go to that way; the selection must then be unchanged,
        // and the next key starts from the same cell.
        if (BeepCount() > beeps) {
            EXPECT_EQ(map.SelectedCell(), before) << key;
            continue;
        }
        ASSERT_GE(map.SelectedCell(), 0);
        EXPECT_NE(map.SelectedCell(), before) << key;
        EXPECT_GE(map.Layout().Cells()[map.SelectedCell()].file, 0) << key;
        const LayoutRect& a = map.Layout().Cells()[before].rect;
        const LayoutRect& b = map.Layout().Cells()[map.SelectedCell()].rect;
        const double dx = (b.x + b.width / 2) - (a.x + a.width / 2);
        const double dy = (b.y + b.height / 2) - (a.y + a.height / 2);
        // The dot product keeps only the movement along the key's direction. For Left, a centre
        // moving from x 300 to 120 gives -180 * -1 = 180, which passes, whatever the vertical
        // shift.
        EXPECT_GT(dx * way.x() + dy * way.y(), 0) << key;
    }
    // Four refused keys would bring the count to at least 4 and let the loop pass without testing
    // a single move.
    EXPECT_LT(BeepCount(), 4) << "some step must move";
}

TEST_F(SpaceMapTest, ResizedMapIsLaidOutAgainForItsNewSize) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    MainWindow window(false);
    const OpenCatalog catalog("DISK1.rvc");
    SpaceMapWindow map(window, catalog, &window);
    map.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));
    // Requests a layout at the old size first, so the one awaited below has to replace it.
    map.Layout();
    // One side grows and the other shrinks, so neither measure of the old layout can match by
    // chance.
    map.resize(map.width() + 150, map.height() - 60);
    test::ProcessEvents();
    // Stretched at once; laid out afresh when the size has settled.
    QTRY_COMPARE_WITH_TIMEOUT(map.Layout().Options().width, double(map.Map().width()), 2000);
    EXPECT_EQ(map.Layout().Options().height, map.Map().height());
}

}  // namespace
}  // namespace ravlin
