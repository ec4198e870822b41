// What a user of today's desktops reaches for in the main window: Enter in
// the lists, tooltips for cut names, the cue on the sorting headers, the
// keys shown in the menus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QShortcut>
#include <QTest>
#include <QToolTip>
#include <filesystem>
#include <fstream>

#include "catalog/display_format.h"
#include "desktop/find_dialog.h"
#include "desktop/main_window.h"
#include "desktop/properties_dialog.h"
#include "desktop/scan_dialog.h"
#include "desktop/tests/dialog_test_util.h"
#include "desktop/tests/window_test_util.h"
#include "platform/qt/feedback.h"
#include "platform/qt/modal.h"
#include "platform/qt/popup_menu.h"
#include "scan/catalog_writer.h"
#include "scan/scanner.h"

namespace ravlin {
namespace {

namespace fs = std::filesystem;

const std::string kLongName = "a-file-name-far-too-long-for-the-name-column-of-the-list.txt";

// Catalog "Holiday" of a tree in the current directory that is there (the
// medium is present): photos/ holds beach.jpg, the long name and 2024/,
// which holds june.jpg and the empty summer/.
std::string MakeHolidayCatalog() {
    const std::string root = (fs::current_path() / "photos").string();
    fs::create_directories(root + "/2024/summer");
    std::ofstream(root + "/beach.jpg") << "jpeg";
    std::ofstream(root + "/" + kLongName) << "text";
    std::ofstream(root + "/2024/june.jpg") << "jpeg";
    ReplaceCatalog("Holiday.rvc", ScanTree(root, nullptr), ReadVolumeInfo(root));
    return root;
}

// The texts of a menu's items ("" for a separator), "-" before those that
// are disabled.
std::vector<std::string> ItemTexts(QMenu& menu) {
    std::vector<std::string> texts;
    for (QAction* action : menu.actions()) {
        texts.push_back((action->isEnabled() ? "" : "-") + action->text().toStdString());
    }
    return texts;
}

class WindowReachTest : public ::testing::Test {
  protected:
    ScopedModalScript script;
    std::vector<std::string> opened;

    void SetUp() override {
        SetIntlSettings(IntlSettings{});
        ResetBeepCount();
        SetLaunchHandler([this](const std::string& path) {
            opened.push_back(path);
            return true;
        });
    }
    void TearDown() override { SetLaunchHandler(nullptr); }

    // The window shown, active, with the first catalog open.
    void Show(MainWindow& window) {
        window.Start();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.CatalogList().SetCurSel(0);
        window.ShowSelectedCatalog();
    }

    // A right click on an item of a list; returns the menu it opened.
    static QMenu* RightClick(ListBox& list, int32_t item) {
        const QPoint at =
            item >= 0 ? list.ItemRect(item).center() : QPoint(5, list.viewport()->height() - 5);
        QWidget* viewport = list.viewport();
        // The press selects, as the window system's context menu event
        // that follows it asks for the menu.
        QTest::mouseClick(viewport, Qt::RightButton, {}, at);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &request);
        return OpenPopupMenu();
    }
    // Chooses the item of the menu whose text starts with start, and lets
    // its action run; chosen runs first, before the action.
    static void Choose(QMenu* menu, const std::string& start,
                       const std::function<void()>& chosen = {}) {
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text().toStdString().starts_with(start)) {
                ASSERT_TRUE(action->isEnabled()) << start;
                action->trigger();
                if (chosen) chosen();
                test::ProcessEvents();
                EXPECT_EQ(OpenPopupMenu(), nullptr) << "the menu stays open";
                return;
            }
        }
        ADD_FAILURE() << "no item " << start;
    }

    static int32_t FileItem(MainWindow& window, const std::string& name) {
        for (int32_t i = 0; i < window.FileList().Count(); ++i) {
            if (window.FileItemTexts(i).first.starts_with(name.substr(0, 4))) return i;
        }
        return -1;
    }
};

TEST_F(WindowReachTest, EnterOpensADirectoryAndLaunchesAFile) {
    test::ScopedTempDirectory directory;
    const std::string root = MakeHolidayCatalog();
    MainWindow window(false);
    Show(window);
    // photos / 2024: Enter on the child opens it, as a double click does:
    // photos / 2024 / summer with 2024 selected and its file shown.
    ASSERT_EQ(window.DirectoryList().Count(), 2);
    window.DirectoryList().setFocus();
    window.DirectoryList().SetCurSel(1);
    QTest::keyClick(&window.DirectoryList(), Qt::Key_Return);
    EXPECT_EQ(window.DirectoryList().Count(), 3);
    EXPECT_EQ(window.DirectoryList().CurSel(), 1);
    EXPECT_EQ(window.LeftStatus().Text(), "2024/");
    EXPECT_EQ(window.FileList().Count(), 1);
    // Enter on a leaf beeps, as Space does.
    window.DirectoryList().SetCurSel(2);
    QTest::keyClick(&window.DirectoryList(), Qt::Key_Enter);
    EXPECT_EQ(BeepCount(), 1);
    EXPECT_EQ(window.DirectoryList().Count(), 3);

    // Enter on the selected file launches it; with none selected it beeps.
    window.FileList().setFocus();
    window.FileList().SetCurSel(0);
    QTest::keyClick(&window.FileList(), Qt::Key_Return);
    EXPECT_EQ(opened, (std::vector<std::string>{root + "/2024/june.jpg"}));
    window.FileList().SetCurSel(-1);
    QTest::keyClick(&window.FileList(), Qt::Key_Enter);
    EXPECT_EQ(BeepCount(), 2);
    EXPECT_EQ(opened.size(), 1u);

    // Outside those lists Enter is still the Find button's.
    bool findShown = false;
    test::WhenModal<FindDialog>([&](FindDialog& dialog) {
        findShown = true;
        dialog.reject();
    });
    window.CatalogList().setFocus();
    QTest::keyClick(&window.CatalogList(), Qt::Key_Return);
    EXPECT_TRUE(findShown);
}

TEST_F(WindowReachTest, ACutNameShowsItsWholeNameInATooltip) {
    test::ScopedTempDirectory directory;
    MakeHolidayCatalog();
    MainWindow window(false);
    Show(window);
    const int32_t longItem = FileItem(window, kLongName);
    const int32_t shortItem = FileItem(window, "beach.jpg");
    ASSERT_GE(longItem, 0);
    ASSERT_GE(shortItem, 0);
    EXPECT_TRUE(window.FileItemTexts(longItem).first.ends_with("..."));
    EXPECT_EQ(window.ItemToolTip(window.FileList(), longItem), kLongName);
    EXPECT_EQ(window.ItemToolTip(window.FileList(), shortItem), "");
    EXPECT_EQ(window.ItemToolTip(window.CatalogList(), 0), "");
    EXPECT_EQ(window.ItemToolTip(window.DirectoryList(), 1), "");

    // Through the list itself: the pointer resting on the item.
    QWidget* viewport = window.FileList().viewport();
    const QPoint at = window.FileList().ItemRect(longItem).center();
    QHelpEvent rest(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &rest);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().toStdString(), kLongName);
    const QPoint shortAt = window.FileList().ItemRect(shortItem).center();
    QHelpEvent restShort(QEvent::ToolTip, shortAt, viewport->mapToGlobal(shortAt));
    QApplication::sendEvent(viewport, &restShort);
    EXPECT_TRUE(test::WaitUntil([] { return !QToolTip::isVisible(); }));

    // The right status text cuts the same name with "..." at a character,
    // and shows the whole of it as its tooltip.
    window.FileList().SetCurSel(longItem);
    window.UpdateFileStatus();
    EXPECT_EQ(window.RightStatus().Text(), kLongName);
    const std::string shown = window.RightStatus().ShownText();
    ASSERT_TRUE(shown.ends_with("...")) << shown;
    EXPECT_TRUE(kLongName.starts_with(shown.substr(0, shown.size() - 3))) << shown;
    EXPECT_LE(window.RightStatus().fontMetrics().horizontalAdvance(QString::fromStdString(shown)),
              window.RightStatus().contentsRect().width());
    EXPECT_EQ(window.RightStatus().toolTip().toStdString(), kLongName);
    // Wide enough again, it is whole and has no tooltip.
    window.RightStatus().resize(window.RightStatus().width() * 4, window.RightStatus().height());
    EXPECT_EQ(window.RightStatus().ShownText(), kLongName);
    EXPECT_TRUE(window.RightStatus().toolTip().isEmpty());
    window.FileList().SetCurSel(shortItem);
    window.UpdateFileStatus();
    EXPECT_EQ(window.RightStatus().ShownText(), "beach.jpg");
}

TEST_F(WindowReachTest, TheSortingHeadersLookClickableUnderThePointer) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    MainWindow window(false);
    Show(window);
    QWidget& client = window.Client();
    const struct {
        StaticText* header;
    } headers[] = {{&window.NameHeader()}, {&window.SizeHeader()}, {&window.DateHeader()}};
    for (const auto& [header] : headers) {
        QTest::mouseMove(&client, header->geometry().center());
        EXPECT_TRUE(header->Hovered()) << header->Text();
        EXPECT_TRUE(header->font().underline()) << header->Text();
        EXPECT_EQ(client.cursor().shape(), Qt::PointingHandCursor) << header->Text();
        for (const auto& [other] : headers) {
            if (other != header) {
                EXPECT_FALSE(other->Hovered()) << other->Text();
            }
        }
    }
    // Off the headers (over the catalog label) the cue goes.
    QTest::mouseMove(&client, QPoint(5, window.NameHeader().geometry().center().y()));
    for (const auto& [header] : headers) EXPECT_FALSE(header->Hovered()) << header->Text();
    EXPECT_NE(client.cursor().shape(), Qt::PointingHandCursor);
    // The texts of the sort stay as they were.
    EXPECT_EQ(window.NameHeader().Text(), "File &name (+)");
    EXPECT_EQ(window.SizeHeader().Text(), "Size");
}

TEST_F(WindowReachTest, EveryMenuItemWithAKeyShowsIt) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    MainWindow window(false);
    int keyed = 0;
    QStringList keysShown;
    std::function<void(QMenu*)> visit = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->menu()) visit(action->menu());
            const qsizetype shownAt = action->text().indexOf('\t');
            if (shownAt >= 0) keysShown.append(action->text().mid(shownAt + 1).toUpper());
            if (action->shortcuts().isEmpty()) continue;
            ++keyed;
            const QString text = action->text();
            const qsizetype tab = text.indexOf('\t');
            ASSERT_GE(tab, 0) << text.toStdString();
            EXPECT_EQ(text.mid(tab + 1).toUpper(),
                      action->shortcuts().first().toString(QKeySequence::PortableText).toUpper())
                << text.toStdString();
        }
    };
    for (QAction* top : window.Menu().actions()) visit(top->menu());
    EXPECT_EQ(keyed, 6);  // F4, F5, F3, Shift+F3 (and F2), Ctrl+M, F1
    // The keys of no item of their own run an item's command, which shows
    // them: Ctrl+F is Find's.
    const QList<QShortcut*> accelerators = window.findChildren<QShortcut*>();
    EXPECT_FALSE(accelerators.isEmpty());
    for (QShortcut* accelerator : accelerators) {
        const QString key = accelerator->key().toString(QKeySequence::PortableText).toUpper();
        EXPECT_TRUE(keysShown.contains(key)) << key.toStdString();
    }
    EXPECT_EQ(window.Menu().ItemText(kCommandIntroduction), "&Introduction\tF1");

    window.Start();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F1);
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].text, "introduction");
}

TEST_F(WindowReachTest, TheFileListsMenuOpensLaunchesCopiesAndFinds) {
    test::ScopedTempDirectory directory;
    const std::string root = MakeHolidayCatalog();
    MainWindow window(false);
    Show(window);
    const int32_t longItem = FileItem(window, kLongName);
    // The click selects the file it is on, as a left click would.
    QMenu* menu = RightClick(window.FileList(), longItem);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(window.FileList().CurSel(), longItem);
    EXPECT_EQ(window.RightStatus().Text(), kLongName);
    EXPECT_EQ(ItemTexts(*menu),
              (std::vector<std::string>{"&Open\tEnter", "Open containing &folder",
                                        "&Copy full path", "", "Find in this c&atalog..."}));
    Choose(menu, "&Copy");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), root + "/" + kLongName);
    Choose(RightClick(window.FileList(), longItem), "&Open");
    Choose(RightClick(window.FileList(), longItem), "Open containing");
    EXPECT_EQ(opened, (std::vector<std::string>{root + "/" + kLongName, root + "/"}));

    // Find, with the search limited to this catalog.
    window.Criteria().onlyThisCatalog = false;
    bool limited = false;
    Choose(RightClick(window.FileList(), longItem), "Find in", [&] {
        test::WhenModal<FindDialog>([&](FindDialog& dialog) {
            limited = dialog.OnlyThisCatalog().isChecked();
            dialog.reject();
        });
    });
    EXPECT_TRUE(limited);
    EXPECT_EQ(BeepCount(), 0);
}

TEST_F(WindowReachTest, AFileOfAnAbsentMediumCannotShowItsFolder) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    MainWindow window(false);
    Show(window);
    QMenu* menu = RightClick(window.FileList(), 0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ItemTexts(*menu)[1], "-Open containing &folder");
    Choose(menu, "&Copy");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "C:\\AUTOEXEC.BAT");
    // Below the last file there is no item to act on: no menu.
    EXPECT_EQ(RightClick(window.FileList(), -1), nullptr);
    // The Menu key and Shift+F10 open it for the selected file.
    window.FileList().SetCurSel(1);
    QTest::keyClick(&window.FileList(), Qt::Key_Menu);
    Choose(OpenPopupMenu(), "&Copy");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "C:\\CONFIG.SYS");
    QApplication::clipboard()->clear();
    QTest::keyClick(&window.FileList(), Qt::Key_F10, Qt::ShiftModifier);
    Choose(OpenPopupMenu(), "&Copy");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "C:\\CONFIG.SYS");
}

TEST_F(WindowReachTest, TheDirectoryListsMenuOpensOnlyWhatHasSubdirectories) {
    test::ScopedTempDirectory directory;
    const std::string root = MakeHolidayCatalog();
    MainWindow window(false);
    Show(window);
    QMenu* menu = RightClick(window.DirectoryList(), 1);  // 2024
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ItemTexts(*menu),
              (std::vector<std::string>{"&Open\tEnter", "Open containing &folder",
                                        "&Copy full path", "", "Find in this c&atalog..."}));
    Choose(menu, "&Copy");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), root + "/2024");
    Choose(RightClick(window.DirectoryList(), 1), "Open containing");
    EXPECT_EQ(opened, (std::vector<std::string>{root}));
    Choose(RightClick(window.DirectoryList(), 1), "&Open");
    ASSERT_EQ(window.DirectoryList().Count(), 3);  // photos / 2024 / summer
    EXPECT_EQ(window.LeftStatus().Text(), "2024/");
    // summer has no subdirectories: nothing to open.
    menu = RightClick(window.DirectoryList(), 2);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ItemTexts(*menu)[0], "-&Open\tEnter");
    menu->close();
    // The root's full path is the scan root.
    Choose(RightClick(window.DirectoryList(), 0), "&Copy");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), root);
}

TEST_F(WindowReachTest, TheCatalogListsMenuRescansExportsRemovesAndShowsProperties) {
    test::ScopedTempDirectory directory;
    const std::string root = MakeHolidayCatalog();
    MainWindow window(false);
    window.Start();
    QMenu* menu = RightClick(window.CatalogList(), 0);
    ASSERT_NE(menu, nullptr);
    // The click opened the catalog.
    EXPECT_EQ(window.OpenCatalogName(), "Holiday.rvc");
    EXPECT_EQ(ItemTexts(*menu), (std::vector<std::string>{"&Rescan\tF5", "&Export...", "Re&move...",
                                                          "", "&Properties"}));

    Choose(menu, "&Properties");
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].kind, ModalRequest::Kind::kDialog);
    EXPECT_EQ(script.Requests()[0].text, "properties");

    script.AnswerSaveFile((fs::current_path() / "holiday.txt").string());
    Choose(RightClick(window.CatalogList(), 0), "&Export");
    EXPECT_TRUE(fs::exists("holiday.txt"));

    // Rescan: the scan dialog scans the recorded root again and closes; a
    // file added since then is in the catalog.
    std::ofstream(root + "/new.jpg") << "jpeg";
    Choose(RightClick(window.CatalogList(), 0), "&Rescan");
    EXPECT_EQ(window.OpenCatalogName(), "Holiday.rvc");
    EXPECT_EQ(window.FileList().Count(), 3);

    // Remove asks first; No keeps the catalog, Yes deletes it.
    script.AnswerYesNo(false);
    Choose(RightClick(window.CatalogList(), 0), "Re&move");
    EXPECT_TRUE(fs::exists("Holiday.rvc"));
    script.AnswerYesNo(true);
    Choose(RightClick(window.CatalogList(), 0), "Re&move");
    EXPECT_FALSE(fs::exists("Holiday.rvc"));
    EXPECT_EQ(window.CatalogList().Count(), 0);
    EXPECT_EQ(window.OpenCatalogName(), "");
    EXPECT_EQ(script.Requests().back().text,
              "Do you want to permanently delete the catalog named 'Holiday' ?");

    // Below the catalogs: the scan of a new one.
    menu = RightClick(window.CatalogList(), -1);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ItemTexts(*menu), (std::vector<std::string>{"&Scan Disk...\tF4"}));
    menu->close();
}

TEST_F(WindowReachTest, PropertiesListTheVolumeFactsAsInfoDoes) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    const OpenCatalog catalog("DISK1.rvc", ".");
    PropertiesDialog dialog(catalog, "DISK1.rvc");
    const auto& lines = dialog.Lines();
    ASSERT_EQ(lines.size(), 16u);
    const std::pair<std::string, std::string> expected[] = {
        {"Catalog:", "DISK1.rvc"}, {"Root:", "C:"},           {"Whole volume:", "yes"},
        {"Label:", "DATA"},        {"Disk size:", "8,000 k"}, {"Free:", "4,000 k"},
    };
    for (const auto& line : expected) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << line.first << " " << line.second;
    }
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Properties of DISK1.rvc");
}

TEST_F(WindowReachTest, TheCatalogListFollowsTheCatalogDirectory) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    const std::string fixtures = std::string(RAVLIN_TESTDATA_DIR) + "/fixtures/";
    MainWindow window(false);
    Show(window);
    ASSERT_EQ(window.windowTitle(), "Ravlin - DISK1 - C: [DATA]");
    ASSERT_EQ(window.CatalogList().Count(), 1);

    // Added by another program: listed moments later (how soon is measured
    // by bench/window/catalog_follow_bench).
    fs::copy_file(fixtures + "DOCS.rvc", "DOCS.rvc");
    EXPECT_TRUE(test::WaitUntil([&] { return window.CatalogList().Count() == 2; }));
    EXPECT_EQ(window.CatalogList().Text(1), "DOCS.rvc");
    EXPECT_EQ(window.CatalogList().CurSel(), 0);  // still DISK1, still open
    EXPECT_EQ(window.OpenCatalogName(), "DISK1.rvc");

    // The index, other files and hidden ones start no refresh at all.
    const int refreshes = window.CatalogDirectoryRefreshes();
    std::ofstream("ravlin.dat") << "x";
    std::ofstream("notes.txt") << "x";
    std::ofstream(".DISK1.rvc.tmp") << "x";
    std::ofstream(".hidden.rvc") << "x";
    QTest::qWait(400);
    EXPECT_EQ(window.CatalogDirectoryRefreshes(), refreshes);

    // The open catalog replaced (renamed over, as a scan does): read again.
    fs::copy_file(fixtures + "DOCS.rvc", ".new");
    fs::rename(".new", "DISK1.rvc");
    EXPECT_TRUE(
        test::WaitUntil([&] { return window.windowTitle() != "Ravlin - DISK1 - C: [DATA]"; }));
    EXPECT_EQ(window.windowTitle(), "Ravlin - DISK1 - D:\\DOCS [WORK]");
    EXPECT_EQ(window.CatalogList().CurSel(), 0);

    // Removed: gone from the list, and closed when it was the open one.
    fs::remove("DISK1.rvc");
    EXPECT_TRUE(test::WaitUntil([&] { return window.CatalogList().Count() == 1; }));
    EXPECT_EQ(window.CatalogList().Text(0), "DOCS.rvc");
    EXPECT_EQ(window.OpenCatalogName(), "");
    EXPECT_EQ(window.DirectoryList().Count(), 0);

    // While a command runs (here the Find dialog) the list waits, then
    // follows.
    window.CatalogList().SetCurSel(0);
    window.ShowSelectedCatalog();
    QTimer::singleShot(0, [&] { fs::copy_file(fixtures + "DISK1.rvc", "DISK1.rvc"); });
    test::WhenModal<FindDialog>([&](FindDialog& dialog) {
        QTest::qWait(400);
        EXPECT_EQ(window.CatalogList().Count(), 1) << "refreshed under the dialog";
        dialog.reject();
    });
    window.RunCommand(kCommandFind);
    EXPECT_TRUE(test::WaitUntil([&] { return window.CatalogList().Count() == 2; }));
}

TEST_F(WindowReachTest, AReplacedOpenCatalogIsReadAgainWhereTheUserWas) {
    test::ScopedTempDirectory directory;
    const std::string root = MakeHolidayCatalog();
    MainWindow window(false);
    Show(window);
    // photos / 2024 / summer, with summer (no files yet) clicked.
    window.DirectoryList().SetCurSel(1);
    window.OpenDirectoryItem();
    ListBox& tree = window.DirectoryList();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.ItemRect(2).center());
    ASSERT_EQ(window.LeftStatus().Text(), "2024/summer/");
    ASSERT_EQ(window.FileList().Count(), 0);

    // A scan beside the window replaces the catalog: its new file shows in
    // the same place.
    std::ofstream(root + "/2024/summer/wave.jpg") << "jpeg";
    ReplaceCatalog("Holiday.rvc", ScanTree(root, nullptr), ReadVolumeInfo(root));
    EXPECT_TRUE(test::WaitUntil([&] { return window.FileList().Count() == 1; }));
    EXPECT_EQ(tree.Count(), 3);
    EXPECT_EQ(tree.CurSel(), 2);
    EXPECT_EQ(window.LeftStatus().Text(), "2024/summer/");

    // A place that is gone leaves the deepest one that is left.
    fs::remove_all(root + "/2024/summer");
    ReplaceCatalog("Holiday.rvc", ScanTree(root, nullptr), ReadVolumeInfo(root));
    EXPECT_TRUE(test::WaitUntil([&] { return window.LeftStatus().Text() == "2024/"; }));
    EXPECT_EQ(window.FileList().Count(), 1);
}

}  // namespace
}  // namespace ravlin
