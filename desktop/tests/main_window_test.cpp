#include "desktop/main_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/mount.h>
#include <unistd.h>

#include "catalog/display_format.h"
#include "desktop/find_dialog.h"
#include "desktop/scan_dialog.h"
#include "desktop/tests/dialog_test_util.h"
#include "desktop/tests/window_test_util.h"
#include "platform/qt/feedback.h"
#include "platform/qt/modal.h"
#include "scan/find.h"

namespace ravlin {
namespace {

std::vector<int32_t> Values(ListBox& list) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < list.Count(); ++i) values.push_back(list.Value(i));
    return values;
}

std::vector<std::string> CatalogNames(const std::string& indexFile) {
    Storage index(indexFile.c_str(), Storage::kReadOnly);
    View cats = index.ViewRef("cats").GetView();
    std::vector<std::string> names;
    for (int32_t i = 0; i < cats.GetSize(); ++i) names.push_back(Props().name(cats[i]).GetString());
    return names;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class MainWindowTest : public ::testing::Test {
  protected:
    // No test may wait on a dialog.
    ScopedModalScript script;

    void SetUp() override {
        SetIntlSettings(IntlSettings{});
        ResetBeepCount();
    }

    // Selects a catalog as a click would.
    void ChooseCatalog(MainWindow& window, int32_t item) {
        QTest::mouseClick(window.CatalogList().viewport(), Qt::LeftButton, {},
                          window.CatalogList().ItemRect(item).center());
    }
    void ClickHeader(MainWindow& window, StaticText& header) {
        QTest::mouseClick(&window.Client(), Qt::LeftButton, {}, header.geometry().center());
    }
};

TEST_F(MainWindowTest, FirstStartInAnEmptyDirectory) {
    ScopedCatalogDirectory directory;
    {
        MainWindow window(/*findAtStart=*/true);
        EXPECT_EQ(window.windowTitle(), "Welcome to Ravlin - press F1 for help");
        window.Start();
        EXPECT_EQ(window.RightStatus().Text(), "https://ravlin.example.org/");
        EXPECT_EQ(window.CatalogList().Count(), 0);
        // The Introduction, and no Find: there is no catalog to search.
        ASSERT_EQ(script.Requests().size(), 1u);
        EXPECT_EQ(script.Requests()[0].text, "introduction");
        EXPECT_GE(window.minimumWidth(), window.Scaled(420));
        EXPECT_EQ(window.minimumHeight(), window.Scaled(340));
        window.resize(10, 10);
        EXPECT_GE(window.width(), window.Scaled(420));
        EXPECT_GE(window.height(), window.Scaled(340));
    }
    // The index is written when the window goes.
    EXPECT_TRUE(std::ifstream("ravlin.dat").good());
}

TEST_F(MainWindowTest, StartDropsStaleRowsAndRestoresThePlacement) {
    ScopedCatalogDirectory directory({"DISK1.rvc", "DOCS.rvc", "ravlin.dat"});
    {
        MainWindow window(false);
        window.Start();
        EXPECT_TRUE(script.Requests().empty());  // catalogs exist: no Introduction
        ASSERT_EQ(window.CatalogList().Count(), 2);
        EXPECT_EQ(window.CatalogList().Text(0), "DISK1.rvc");
        EXPECT_EQ(window.CatalogList().Text(1), "DOCS.rvc");
        // The saved normal rectangle (40, 54)-(683, 536) lies on the desktop;
        // the window keeps its minimum size.
        EXPECT_EQ(window.geometry().topLeft(), QPoint(40, 54));
        EXPECT_EQ(window.width(), std::max(643, window.minimumWidth()));
        window.setGeometry(60, 70, 1000, 700);
        window.done(1);
    }
    // The stale row is gone; DOCS, in view at start, has its row now.
    EXPECT_EQ(CatalogNames("ravlin.dat"), (std::vector<std::string>{"DISK1", "DOCS"}));
    Storage index("ravlin.dat", Storage::kReadOnly);
    View prefs = index.ViewRef("prefs").GetView();
    ASSERT_EQ(prefs.GetSize(), 5);
    ValueBuffer placement;
    BytesProperty("b")(prefs[0]).GetBytes(placement);
    ASSERT_EQ(placement.Length(), 22u);
    // left 60, top 70, right 1060, bottom 770.
    const std::string expected("\x3c\x00\x46\x00\x24\x04\x02\x03", 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(placement.Data()) + 14, 8), expected);
}

// `ravlin DIR/NAME.rvc`: the window works in DIR with NAME selected and its
// tree shown; it leaves no index in DIR, and uses one that is there.
TEST_F(MainWindowTest, StartedOnACatalogFileItSelectsItAndCreatesNoIndex) {
    ScopedCatalogDirectory directory({"DISK1.rvc", "DOCS.rvc"});
    {
        MainWindow window(DesktopOptions{directory.Path(), false, "DOCS.rvc"});
        window.Start();
        EXPECT_TRUE(script.Requests().empty());
        ASSERT_EQ(window.CatalogList().CurSel(), 1);
        EXPECT_EQ(window.CatalogList().Text(1), "DOCS.rvc");
        EXPECT_EQ(window.windowTitle(), "Ravlin - DOCS - D:\\DOCS [WORK]");
        EXPECT_EQ(window.DirectoryItemTexts(0).first, "(root)");
        EXPECT_EQ(window.FileList().Count(), 2);
        window.done(1);
    }
    EXPECT_FALSE(std::ifstream("ravlin.dat").good());
}

TEST_F(MainWindowTest, StartedOnACatalogFileItUsesTheIndexThereButNeverReplacesIt) {
    {
        // The index of the directory holds the placement, and gets the new
        // one.
        ScopedCatalogDirectory directory({"DISK1.rvc", "DOCS.rvc", "ravlin.dat"});
        const std::string before = ReadAll("ravlin.dat");
        {
            MainWindow window(DesktopOptions{directory.Path(), false, "DISK1.rvc"});
            window.Start();
            EXPECT_EQ(window.CatalogList().CurSel(), 0);
            EXPECT_EQ(window.windowTitle(), "Ravlin - DISK1 - C: [DATA]");
            EXPECT_EQ(window.geometry().topLeft(), QPoint(40, 54));
            window.setGeometry(60, 70, 1000, 700);
            window.done(1);
        }
        EXPECT_NE(ReadAll("ravlin.dat"), before);
    }
    {
        // A damaged index is said so and left alone: not renamed, no new one.
        ScopedCatalogDirectory directory({"DISK1.rvc"});
        directory.WriteFile("ravlin.dat", "not an index");
        {
            MainWindow window(DesktopOptions{directory.Path(), false, "DISK1.rvc"});
            window.Start();
            EXPECT_EQ(window.CatalogList().CurSel(), 0);
            ASSERT_EQ(script.Requests().size(), 1u);
            EXPECT_EQ(script.Requests()[0].kind, ModalRequest::Kind::kMessage);
            EXPECT_NE(script.Requests()[0].text.find("kept in memory"), std::string::npos)
                << script.Requests()[0].text;
            window.done(1);
        }
        EXPECT_EQ(ReadAll("ravlin.dat"), "not an index");
        EXPECT_FALSE(std::ifstream("ravlin.dat.damaged").good());
    }
}

TEST_F(MainWindowTest, CatalogListColumns) {
    ScopedCatalogDirectory directory({"DISK1.rvc", "DOCS.rvc"});
    MainWindow window(false);
    const auto [disk, diskColumns] = window.CatalogItemTexts(0);
    const auto [docs, docsColumns] = window.CatalogItemTexts(1);
    EXPECT_EQ(disk, "DISK1");
    EXPECT_EQ(docs, "DOCS");
    // Disk size and free space (8,000 k and 4,000 k), then the catalog's
    // stamp, 2 January 1998 at 03:04 on the 12-hour clock.
    EXPECT_EQ(diskColumns, "    8,000 k       4,000 k     01/02/98  03:04a");
    // Not a whole drive: no disk size, its room (19 blanks) left blank.
    EXPECT_EQ(docsColumns, "                     40,000 k     01/02/98  03:04a");
}

TEST_F(MainWindowTest, OpeningACatalogShowsItsRootAndTitle) {
    ScopedCatalogDirectory directory({"DISK1.rvc", "DOCS.rvc"});
    MainWindow window(false);
    window.Start();
    ChooseCatalog(window, 0);
    EXPECT_EQ(window.windowTitle(), "Ravlin - DISK1 - C: [DATA]");
    // C:, then its children by name: DOS, GAMES, WINDOWS.
    EXPECT_EQ(Values(window.DirectoryList()), (std::vector<int32_t>{0, 1, 3, 2}));
    EXPECT_EQ(window.DirectoryList().CurSel(), 0);
    // Each line: the name, then the totals (kilobytes, subdirectories with
    // their first two blanks given up, files, a zero shown as a dash) and
    // the newest date, which a tree without files does not have.
    const std::pair<std::string, std::string> directories[] = {
        {"[DATA]", "       553 k            4             9    12/31/97"},
        {"   DOS", "         32 k            -              2    05/31/94"},
        {"   GAMES", "           0 k            -              -     "},
        {"+ WINDOWS", "       480 k            1             4    12/31/97"},
    };
    for (int32_t item = 0; item < 4; ++item)
        EXPECT_EQ(window.DirectoryItemTexts(item), directories[item]) << item;
    EXPECT_EQ(window.FileList().Count(), 3);
    EXPECT_EQ(window.LeftStatus().Text(), "[DATA]");
    EXPECT_EQ(window.RightStatus().Text(), "3 files");
    // Name order; the size in three groups, then the date.
    const std::pair<std::string, std::string> files[] = {
        {"AUTOEXEC.BAT", "              412    03/07/97"},
        {"CONFIG.SYS", "              230    03/07/97"},
        {"IO.SYS", "         40,566    08/24/95"},
    };
    for (int32_t item = 0; item < 3; ++item)
        EXPECT_EQ(window.FileItemTexts(item), files[item]) << item;

    ChooseCatalog(window, 1);
    EXPECT_EQ(window.windowTitle(), "Ravlin - DOCS - D:\\DOCS [WORK]");
    EXPECT_EQ(window.DirectoryItemTexts(0).first, "(root)");
    EXPECT_EQ(window.FileList().Count(), 2);
    // A Windows-1252 name is shown decoded.
    EXPECT_EQ(window.FileItemTexts(1).first, "R\u00c9SUM\u00c9.DOC");
}

TEST_F(MainWindowTest, PathItemsAreDrawnInInvertedGrey) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    MainWindow window(false);
    window.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ChooseCatalog(window, 0);
    ListBox& tree = window.DirectoryList();
    tree.SetCurSel(3);  // a child is selected: the root is an unselected path item
    const QImage image = tree.viewport()->grab().toImage();
    auto background = [&](int32_t item) {
        // Just inside the item's left edge, where no text is drawn.
        return image.pixelColor(tree.ItemRect(item).left() + 1, tree.ItemRect(item).center().y());
    };
    EXPECT_EQ(background(0), tree.palette().color(QPalette::Disabled, QPalette::Text));
    EXPECT_EQ(background(1), tree.palette().color(QPalette::Active, QPalette::Base));
}

TEST_F(MainWindowTest, TheDirectoryListOpensAndClosesOneLevelAtATime) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    MainWindow window(false);
    window.Start();
    ChooseCatalog(window, 0);
    ListBox& tree = window.DirectoryList();

    tree.SetCurSel(3);  // WINDOWS
    window.OpenDirectoryItem();
    EXPECT_EQ(Values(tree), (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(tree.CurSel(), 1);
    EXPECT_EQ(window.LeftStatus().Text(), "WINDOWS\\");

    window.OpenDirectoryItem();  // WINDOWS again: back up, WINDOWS stays selected
    EXPECT_EQ(Values(tree), (std::vector<int32_t>{0, 1, 3, 2}));
    EXPECT_EQ(tree.CurSel(), 3);
    EXPECT_EQ(window.FilesDir(), 2);
    EXPECT_EQ(window.RightStatus().Text(), "2 files");

    tree.SetCurSel(1);  // DOS has no subdirectories
    window.OpenDirectoryItem();
    EXPECT_EQ(BeepCount(), 1);
    EXPECT_EQ(Values(tree), (std::vector<int32_t>{0, 1, 3, 2}));

    // A click on a child shows its files and leaves the tree alone.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.ItemRect(2).center());
    EXPECT_EQ(window.FilesDir(), 3);
    EXPECT_EQ(window.RightStatus().Text(), "0 files");
    EXPECT_EQ(Values(tree), (std::vector<int32_t>{0, 1, 3, 2}));
}

TEST_F(MainWindowTest, TheFirstSpacePressOpensOnce) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    MainWindow window(false);
    window.Start();
    ChooseCatalog(window, 0);
    ListBox& tree = window.DirectoryList();
    tree.setFocus();
    tree.SetCurSel(3);
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_EQ(Values(tree), (std::vector<int32_t>{0, 2, 4}));
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_EQ(Values(tree), (std::vector<int32_t>{0, 1, 3, 2}));
}

TEST_F(MainWindowTest, HeadersAndMenuMarksFollowTheSort) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    MainWindow window(false);
    window.Start();
    ChooseCatalog(window, 0);
    window.FileList().SetCurSel(2);  // IO.SYS
    MenuBar& menu = window.Menu();
    struct Step {
        const char* action;
        const char* name;
        const char* size;
        const char* date;
        int radio;
        bool reverse;
    } steps[] = {
        {"size header", "File &name", "Size (+)", "Date", kCommandSortSize, false},
        {"size header", "File &name", "Size (-)", "Date", kCommandSortSize, true},
        {"by date", "File &name", "Size", "Date (+)", kCommandSortDate, false},
        {"by date", "File &name", "Size", "Date (+)", kCommandSortDate, false},
        {"reverse", "File &name", "Size", "Date (-)", kCommandSortDate, true},
        {"name header", "File &name (+)", "Size", "Date", kCommandSortName, false},
    };
    for (const Step& step : steps) {
        const std::string action = step.action;
        if (action == "size header") ClickHeader(window, window.SizeHeader());
        if (action == "name header") ClickHeader(window, window.NameHeader());
        if (action == "by date") menu.Trigger(kCommandSortDate);
        if (action == "reverse") menu.Trigger(kCommandReverse);
        EXPECT_EQ(window.NameHeader().Text(), step.name) << action;
        EXPECT_EQ(window.SizeHeader().Text(), step.size) << action;
        EXPECT_EQ(window.DateHeader().Text(), step.date) << action;
        for (int command : {kCommandSortName, kCommandSortSize, kCommandSortDate}) {
            EXPECT_EQ(menu.MarkOn(command), command == step.radio) << action << " " << command;
        }
        EXPECT_EQ(menu.MarkOn(kCommandReverse), step.reverse) << action;
        // The selected file stays selected wherever the sort puts it.
        const int32_t selected = window.FileList().CurSel();
        ASSERT_GE(selected, 0) << action;
        EXPECT_EQ(window.FileItemTexts(selected).first, "IO.SYS") << action;
    }
    // The drive icons show About; the other labels do nothing.
    QTest::mouseClick(&window.Client(), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(script.Requests().empty());
    for (QLabel* icon : window.Client().findChildren<QLabel*>()) {
        if (!icon->pixmap().isNull()) {
            QTest::mouseClick(&window.Client(), Qt::LeftButton, {}, icon->geometry().center());
        }
    }
    ASSERT_EQ(script.Requests().size(), 3u);
    EXPECT_EQ(script.Requests()[0].text, "about");
    // Size descending: IO.SYS (40566) first.
    ClickHeader(window, window.SizeHeader());
    ClickHeader(window, window.SizeHeader());
    EXPECT_EQ(window.FileList().CurSel(), 0);
}

TEST_F(MainWindowTest, TypeAheadSearchesBackwardsForLettersAndWraps) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    MainWindow window(false);
    window.Start();
    ChooseCatalog(window, 0);
    ListBox& files = window.FileList();  // AUTOEXEC.BAT, CONFIG.SYS, IO.SYS
    struct Case {
        int32_t from;
        int key;
        int32_t to;
        int beeps;
    } cases[] = {
        {2, 'A', 0, 0},  {0, 'I', 2, 0},  // backwards, wrapping from the top
        {1, 'C', 1, 1},                   // only the selected one matches
        {-1, 'C', 1, 0}, {0, 'X', 0, 1},
    };
    for (const Case& c : cases) {
        ResetBeepCount();
        files.SetCurSel(c.from);
        window.TypeAhead(c.key, files);
        EXPECT_EQ(files.CurSel(), c.to) << c.from << " " << static_cast<char>(c.key);
        EXPECT_EQ(BeepCount(), c.beeps) << c.from << " " << static_cast<char>(c.key);
    }
    files.SetCurSel(0);
    window.TypeAhead('I', files);
    EXPECT_EQ(window.RightStatus().Text(), "IO.SYS");
    // In the directory list the found directory's files are shown.
    window.DirectoryList().SetCurSel(0);
    window.TypeAhead('W', window.DirectoryList());
    EXPECT_EQ(window.DirectoryList().CurSel(), 3);
    EXPECT_EQ(window.FilesDir(), 2);
}

TEST_F(MainWindowTest, NarrowingDropsTheSizeColumnAndWideningMovesTheDate) {
    ScopedCatalogDirectory directory;
    // A small list font gives a minimum size below the window's first size,
    // so the window can be made narrower than it opened.
    QFont small("DejaVu Sans");
    small.setPixelSize(6);
    MainWindow window(false, &small);
    window.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int nameX = window.NameHeader().x();
    const int dateX = window.DateHeader().x();
    const int names = window.NameColumnWidth();
    EXPECT_EQ(names, window.Scaled(85));
    const int fileWidth = window.FileList().width();
    const int fileHeight = window.FileList().height();
    const QPoint status = window.LeftStatus().pos();

    window.resize(window.width() + 10, window.height() + 7);
    QTest::qWait(0);
    EXPECT_EQ(window.DateHeader().x(), dateX + 10);
    EXPECT_EQ(window.NameColumnWidth(), names + 10);
    EXPECT_EQ(window.FileList().size(), QSize(fileWidth + 10, fileHeight + 7));
    EXPECT_EQ(window.LeftStatus().pos(), status + QPoint(0, 7));
    EXPECT_TRUE(window.SizeHeader().isVisible());

    // Names 40 design pixels wide: too narrow to keep the size column.
    window.resize(window.width() - (window.NameColumnWidth() - window.Scaled(40)), window.height());
    QTest::qWait(0);
    const int shrunk = window.NameColumnWidth();
    ASSERT_EQ(shrunk, window.Scaled(40));
    EXPECT_FALSE(window.SizeHeader().isVisible());
    EXPECT_EQ(window.EffectiveNameWidth(), shrunk + window.Scaled(65));
    // The date keeps its place relative to the name column either way.
    EXPECT_EQ(window.DateHeader().x(), dateX + (shrunk - names));
    EXPECT_EQ(window.NameHeader().x(), nameX);
    EXPECT_TRUE(window.FileItemTexts(0).second.empty());  // no catalog: nothing to draw

    // Minimizing and restoring leaves the layout as it was.
    window.showMinimized();
    QTest::qWait(0);
    window.showNormal();
    QTest::qWait(0);
    EXPECT_EQ(window.NameColumnWidth(), shrunk);
}

TEST_F(MainWindowTest, EscapeBeepsAndExitCloses) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    MainWindow window(false);
    window.Start();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(BeepCount(), 1);
    EXPECT_TRUE(window.isVisible());
    // Also from inside a list, which leaves Escape to the window.
    QTest::keyClick(&window.FileList(), Qt::Key_Escape);
    EXPECT_EQ(BeepCount(), 2);
    EXPECT_TRUE(window.isVisible());
    window.Menu().Trigger(kCommandExit);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), 1);
}

TEST_F(MainWindowTest, LaunchingAFileOfAnAbsentMediumBeeps) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    std::vector<std::string> opened;
    SetLaunchHandler([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    MainWindow window(false);
    window.Start();
    ChooseCatalog(window, 0);
    window.LaunchSelectedFile();  // nothing selected
    window.FileList().SetCurSel(0);
    window.LaunchSelectedFile();  // C:\AUTOEXEC.BAT is not here
    EXPECT_EQ(BeepCount(), 2);
    EXPECT_TRUE(opened.empty());
    SetLaunchHandler(nullptr);
}

TEST_F(MainWindowTest, FindOpensTheFirstCatalogAndSearchesOnFindNext) {
    ScopedCatalogDirectory directory({"DISK1.rvc", "DOCS.rvc"});
    MainWindow window(false);
    window.Start();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    test::WhenModal<FindDialog>([](FindDialog& dialog) { dialog.accept(); });
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(window.CatalogList().CurSel(), 0);
    EXPECT_EQ(window.windowTitle(), "Ravlin - DISK1 - C: [DATA]");
    EXPECT_EQ(window.Criteria().currentCatalog, "DISK1");
    // With no test active every file matches: the first one is the hit.
    EXPECT_EQ(window.FileList().CurSel(), 0);
    EXPECT_EQ(window.RightStatus().Text(), "AUTOEXEC.BAT");
    // The window is active again once the dialog has gone.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F3);
    EXPECT_EQ(window.RightStatus().Text(), "CONFIG.SYS");
    QTest::keyClick(&window, Qt::Key_F2);
    EXPECT_EQ(window.RightStatus().Text(), "AUTOEXEC.BAT");
}

TEST_F(MainWindowTest, FindNextAndPrevCrossCatalogsAndBeepAfterAFullCircle) {
    ScopedCatalogDirectory directory({"DISK1.rvc", "DOCS.rvc"});
    MainWindow window(false);
    window.Start();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ChooseCatalog(window, 0);
    window.Criteria().nameText = "letter";
    ComputeCriteria(window.Criteria());

    // From DISK1, which has no match, on into DOCS.
    QTest::keyClick(&window, Qt::Key_F3);
    EXPECT_EQ(window.CatalogList().CurSel(), 1);
    EXPECT_EQ(window.windowTitle(), "Ravlin - DOCS - D:\\DOCS [WORK]");
    EXPECT_EQ(window.RightStatus().Text(), "LETTER.DOC");
    EXPECT_EQ(BeepCount(), 0);
    // The only match is the one shown: round every catalog, beep, stay.
    for (Qt::Key key : {Qt::Key_F3, Qt::Key_F2}) {
        QTest::keyClick(&window, key);
        EXPECT_EQ(window.CatalogList().CurSel(), 1) << key;
        EXPECT_EQ(window.RightStatus().Text(), "LETTER.DOC") << key;
    }
    EXPECT_EQ(BeepCount(), 2);

    // Back out of DOCS into DISK1, at a match there.
    window.Criteria().nameText = "*.SYS";
    ComputeCriteria(window.Criteria());
    QTest::keyClick(&window, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(window.CatalogList().CurSel(), 0);
    EXPECT_EQ(window.windowTitle(), "Ravlin - DISK1 - C: [DATA]");
    const std::string hit = window.RightStatus().Text();
    EXPECT_TRUE(hit == "IO.SYS" || hit == "CONFIG.SYS") << hit;
    EXPECT_EQ(BeepCount(), 2);
}

TEST_F(MainWindowTest, ScanOpensTheDialogForTheSelectedCatalog) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    MainWindow window(false);
    window.Start();
    window.RunCommand(kCommandRescan);  // no catalog selected: nothing happens
    std::string named = "(not shown)";
    test::WhenModal<ScanDialog>([&](ScanDialog& dialog) {
        named = dialog.CatalogName();
        dialog.done(QDialog::Accepted);
    });
    window.RunCommand(kCommandScanDisk);
    EXPECT_EQ(named, "");
    ChooseCatalog(window, 0);
    test::WhenModal<ScanDialog>([&](ScanDialog& dialog) {
        named = dialog.CatalogName();
        dialog.done(QDialog::Accepted);
    });
    window.RunCommand(kCommandScanDisk);
    EXPECT_EQ(named, "DISK1");
    // Afterwards the list is read again with that catalog selected and open.
    EXPECT_EQ(window.CatalogList().CurSel(), 0);
    EXPECT_EQ(window.OpenCatalogName(), "DISK1.rvc");

    // A scan that made NEW: the list is read again and NEW is shown.
    std::filesystem::copy_file("DISK1.rvc", "NEW.rvc");
    window.CatalogsChanged("NEW");
    ASSERT_EQ(window.CatalogList().Count(), 2);
    EXPECT_EQ(window.CatalogList().CurSel(), 1);
    EXPECT_EQ(window.OpenCatalogName(), "NEW.rvc");
    EXPECT_EQ(window.windowTitle(), "Ravlin - NEW - C: [DATA]");
    // A catalog being replaced is closed first when it is the open one.
    window.ReleaseCatalog("NEW.rvc");
    EXPECT_EQ(window.OpenCatalogName(), "");
    EXPECT_EQ(window.DirectoryList().Count(), 0);
}

TEST_F(MainWindowTest, ADamagedCatalogIsToldOnceAtStartAndNotAgainByThePaint) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    directory.WriteFile("BAD.rvc", std::string("JL\x1a\x80\xff\xff\xff\x7f", 8) + "garbage");
    MainWindow window(false);
    window.Start();
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].kind, ModalRequest::Kind::kMessage);
    EXPECT_EQ(script.Requests()[0].text.rfind("The catalog BAD.rvc cannot be read.\nBAD.rvc: ", 0),
              0u)
        << script.Requests()[0].text;
    window.CatalogList().grab();
    QTest::qWait(0);
    EXPECT_EQ(script.Requests().size(), 1u);
    // Nothing is known of it, so nothing shows in its columns, not even a
    // time of midnight under "Saved on".
    EXPECT_EQ(window.CatalogItemTexts(0), std::make_pair(std::string("BAD"), std::string(38, ' ')));
    // Selecting it says so too, and the window goes on.
    ChooseCatalog(window, 0);
    EXPECT_EQ(script.Requests().size(), 2u);
    EXPECT_EQ(window.DirectoryList().Count(), 0);
    ChooseCatalog(window, 1);
    EXPECT_EQ(window.windowTitle(), "Ravlin - DISK1 - C: [DATA]");
}

TEST_F(MainWindowTest, ADamagedIndexAndDamagedCatalogsAreToldInOneMessageAtStart) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    const std::string damaged = std::string("JL\x1a\x80\xff\xff\xff\x7f", 8) + "garbage";
    directory.WriteFile("ravlin.dat", damaged);
    directory.WriteFile("BAD.rvc", damaged);
    // A control character in a name is shown escaped, never as itself.
    directory.WriteFile("WORSE\x1b[2J.rvc", damaged);
    MainWindow window(false);
    window.Start();
    ASSERT_EQ(script.Requests().size(), 1u) << script.Requests()[1].text;
    const std::string& text = script.Requests()[0].text;
    EXPECT_EQ(script.Requests()[0].kind, ModalRequest::Kind::kMessage);
    EXPECT_THAT(text, ::testing::HasSubstr("ravlin.dat: damaged file"));
    EXPECT_THAT(text, ::testing::HasSubstr("renamed to ravlin.dat.damaged"));
    EXPECT_THAT(text, ::testing::HasSubstr("\n\nThese catalogs cannot be read:\nBAD.rvc: damaged "
                                           "file"));
    EXPECT_THAT(text, ::testing::HasSubstr("\nWORSE\\x1b[2J.rvc: damaged file"));
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    // Each file is named once.
    EXPECT_EQ(text.find("BAD.rvc"), text.rfind("BAD.rvc"));
    window.CatalogList().grab();
    QTest::qWait(0);
    EXPECT_EQ(script.Requests().size(), 1u);
}

TEST_F(MainWindowTest, ExportWritesTheListingToTheChosenFile) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    script.AnswerSaveFile(directory.Path() + "/out.txt");
    MainWindow window(false);
    window.Start();
    window.Menu().Trigger(kCommandExport);  // no catalog selected: nothing
    EXPECT_TRUE(script.Requests().empty());
    ChooseCatalog(window, 0);
    window.Menu().Trigger(kCommandExport);
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].text, directory.Path() + "/DISK1.txt");
    const std::string listing = ReadAll("out.txt");
    EXPECT_EQ(listing.rfind("Ravlin - DISK1 - C: [DATA]\n\n C:\\\n", 0), 0u) << listing;
    EXPECT_EQ(listing.substr(listing.size() - 8), "\n\nDone.\n");
}

TEST_F(MainWindowTest, ResizingMovesTheFileHeadersByTheNameColumnsWidth) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    // Near the designed 8 pixels (DejaVu has no size that is 8 high), so
    // the figures are the designed ones scaled by 9/8.
    QFont font("DejaVu Sans");
    font.setPixelSize(7);
    MainWindow window(false, &font);
    window.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.minimumSize(), QSize(window.Scaled(420), window.Scaled(340)));
    const int designed = window.Scaled(85);
    EXPECT_EQ(window.NameColumnWidth(), designed);
    const int nameX = window.NameHeader().x();
    const int dateOffset = window.DateHeader().x() - nameX;
    const int sizeOffset = window.SizeHeader().x() - window.DateHeader().x();
    const int startWidth = window.width();
    const int narrowest = designed - (startWidth - window.minimumWidth());
    ASSERT_LT(narrowest + window.Scaled(65), window.Scaled(70));
    ChooseCatalog(window, 0);

    // The name column's width after a resize, the width its names are drawn
    // in, and whether the size column is shown.
    struct Case {
        int names;
        int drawn;
        bool sizeShown;
    } cases[] = {
        {designed + 10, designed + 10, true},  // 10 pixels wider: the date moves 10 right
        {window.Scaled(75), window.Scaled(75), true},
        // Too narrow: the size column is dropped and its room goes to the names.
        {window.Scaled(75) - 1, window.Scaled(75) - 1 + window.Scaled(65), false},
        // As narrow as the window gets: names never narrower than 70 design pixels.
        {narrowest, std::max(narrowest + window.Scaled(65), window.Scaled(70)), false},
        {designed, designed, true},
    };
    for (const Case& c : cases) {
        window.resize(startWidth + (c.names - designed), window.height());
        QTest::qWait(0);
        ASSERT_EQ(window.NameColumnWidth(), c.names) << "the window cannot get this narrow";
        EXPECT_EQ(window.EffectiveNameWidth(), c.drawn) << c.names;
        EXPECT_EQ(window.SizeHeader().isVisible(), c.sizeShown) << c.names;
        EXPECT_EQ(window.DateHeader().x(),
                  nameX + dateOffset + (c.drawn - designed) - (c.sizeShown ? 0 : window.Scaled(65)))
            << c.names;
        EXPECT_EQ(window.SizeHeader().x(), window.DateHeader().x() + sizeOffset) << c.names;
        EXPECT_EQ(window.NameHeader().x(), nameX);
        // IO.SYS shows its size only while the size column is shown.
        const std::string columns = window.FileItemTexts(2).second;
        EXPECT_EQ(columns.find("40,566") != std::string::npos, c.sizeShown) << columns;
    }
    window.resize(100, 100);
    QTest::qWait(0);
    EXPECT_EQ(window.size(), window.minimumSize());
}

// A directory that cannot be written (a CD): a read-only tmpfs as root.
class ReadOnlyMount {
  public:
    explicit ReadOnlyMount(const std::string& path) : path_(path) {
        std::filesystem::create_directory(path_);
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~ReadOnlyMount() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    bool MakeReadOnly() {
        return ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    std::string path_;
    bool mounted_ = false;
};

TEST_F(MainWindowTest, InADirectoryThatCannotBeWrittenTheIndexIsKeptInMemoryAndToldOnce) {
    ScopedCatalogDirectory directory;
    const std::string cd = directory.Path() + "/cd";
    ReadOnlyMount mount(cd);
    if (!mount.Mounted()) GTEST_SKIP() << "needs root to mount a tmpfs";
    std::filesystem::copy_file(std::string(RAVLIN_TESTDATA_DIR) + "/fixtures/DISK1.rvc",
                               cd + "/DISK1.rvc");
    ASSERT_TRUE(mount.MakeReadOnly());
    std::filesystem::current_path(cd);
    {
        MainWindow window(false);
        window.Start();
        ASSERT_EQ(script.Requests().size(), 1u);
        EXPECT_EQ(script.Requests()[0].kind, ModalRequest::Kind::kMessage);
        EXPECT_NE(script.Requests()[0].text.find("ravlin.dat"), std::string::npos);
        EXPECT_NE(script.Requests()[0].text.find("memory"), std::string::npos);
        // Browsing works as ever, and drawing the list tells nothing more.
        ChooseCatalog(window, 0);
        window.CatalogList().grab();
        QTest::qWait(0);
        EXPECT_EQ(window.windowTitle(), "Ravlin - DISK1 - C: [DATA]");
        window.Menu().Trigger(kCommandExit);
    }
    EXPECT_EQ(script.Requests().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists("ravlin.dat"));
    std::filesystem::current_path(directory.Path());
}

}  // namespace
}  // namespace ravlin
