// What a user of today's desktops reaches for in the main window: Enter in
// the lists, tooltips for cut names, the cue on the sorting headers, the
// keys shown in the menus.
#include <gtest/gtest.h>

#include <QApplication>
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
#include "desktop/tests/dialog_test_util.h"
#include "desktop/tests/window_test_util.h"
#include "platform/qt/feedback.h"
#include "platform/qt/modal.h"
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

}  // namespace
}  // namespace ravlin
