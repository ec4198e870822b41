// Renders the main window with a catalog open, its two information dialogs,
// the scan dialog and the Find dialog to PNG files, so anyone can look at
// them: screenshots/ beside the test program (in the build folder, where
// CTest also starts it), or $RAVLIN_SCREENSHOT_DIR.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "catalog/display_format.h"
#include "desktop/find_dialog.h"
#include "desktop/info_dialogs.h"
#include "desktop/main_window.h"
#include "desktop/scan_dialog.h"
#include "desktop/tests/dialog_test_util.h"
#include "desktop/tests/window_test_util.h"
#include "platform/qt/modal.h"
#include "scan/catalog_writer.h"
#include "scan/scanner.h"

namespace ravlin {
namespace {

namespace fs = std::filesystem;

// Beside the program rather than in the directory it was started from, so
// that a run from the source tree leaves no pictures there.
fs::path ScreenshotDirectory() {
    const char* chosen = std::getenv("RAVLIN_SCREENSHOT_DIR");
    const fs::path directory =
        (chosen && *chosen) ? fs::path(chosen)
                            : fs::read_symlink("/proc/self/exe").parent_path() / "screenshots";
    fs::create_directories(directory);
    return directory;
}

// How many pixels of rect differ from the colour at its top-left corner: a
// region that shows text or a frame has some, a blank one none.
int Ink(const QImage& image, const QRect& rect) {
    const QRect inside = rect.intersected(image.rect());
    if (inside.isEmpty()) return 0;
    const QRgb background = image.pixel(inside.topLeft());
    int ink = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ink += image.pixel(x, y) != background;
    }
    return ink;
}

// Draws the widget into name and returns the picture, which must have the
// widget's size and show something.
QImage Save(QWidget& widget, const char* name) {
    widget.show();
    test::ProcessEvents();
    const QPixmap picture = widget.grab();
    const QImage image = picture.toImage();
    EXPECT_EQ(picture.size(), widget.size() * picture.devicePixelRatio()) << name;
    EXPECT_GT(Ink(image, image.rect()), 100) << name << " is blank";
    const fs::path file = ScreenshotDirectory() / name;
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string()))) << file;
    return image;
}

// Where a list item's text lies in the window's picture: inside the dotted
// frame that marks the current item.
QRect ItemInWindow(ListBox& list, QWidget& window, int32_t item) {
    const QRect rect = list.ItemRect(item);
    return QRect(list.viewport()->mapTo(&window, rect.topLeft()), rect.size())
        .adjusted(2, 2, -2, -2);
}

TEST(ScreenshotTest, ScanAndFindDialogs) {
    // Without fonts every letter is drawn as the same box.
    const QFontMetrics metrics{QFont()};
    ASSERT_GT(metrics.horizontalAdvance("WWWW"), metrics.horizontalAdvance("iiii"))
        << "no fonts: the pictures would show boxes";

    test::ScopedTempDirectory directory;
    const std::string root = (directory.Path() / "photos").string();
    fs::create_directories(directory.Path() / "photos" / "2024");
    std::ofstream(directory.Path() / "photos" / "beach.jpg") << "jpeg";
    ReplaceCatalog("Holiday.rvc", ScanTree(root, nullptr), ReadVolumeInfo(root));

    {
        ScanDialog scan(nullptr, "Holiday", false);
        Save(scan, "scan_dialog.png");
    }
    {
        ScanDialog scan(nullptr, "", false);
        Save(scan, "scan_dialog_new.png");
    }
    {
        // During a scan: drawn from the scan's first pump of the events,
        // then stopped with Abort.
        ScanDialog scan(nullptr, "Holiday", false);
        scan.show();
        QTimer::singleShot(0, &scan, [&] {
            Save(scan, "scan_dialog_scanning.png");
            scan.BrowseButton().click();
        });
        scan.UpdateButton().click();
    }
    {
        // Rescan mode shows the upper part only; the rescan itself would
        // start from the event loop, which this dialog never enters.
        ScanDialog scan(nullptr, "Holiday", true);
        scan.StatusLine().SetText(root + "/2024/");
        const QPixmap picture = scan.grab();
        EXPECT_GT(Ink(picture.toImage(), picture.toImage().rect()), 100);
        ASSERT_TRUE(picture.save(
            QString::fromStdString((ScreenshotDirectory() / "scan_dialog_rescan.png").string())));
    }
    {
        FindCriteria criteria;
        criteria.nameText = "read*.txt";
        criteria.betweenText = "970101";
        criteria.atMostText = "500";
        criteria.currentCatalog = "HOLIDAY";
        FindDialog find(criteria);
        Save(find, "find_dialog.png");
    }
}

TEST(ScreenshotTest, MainWindowWithACatalogOpen) {
    ScopedModalScript script;
    SetIntlSettings(IntlSettings{});
    ScopedCatalogDirectory directory({"DISK1.rvc", "DOCS.rvc"});
    MainWindow window(false);
    window.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // DISK1 open, down into WINDOWS: C: / WINDOWS / SYSTEM, and WINDOWS'
    // files with the first one selected in the focused file list.
    window.CatalogList().SetCurSel(0);
    window.ShowSelectedCatalog();
    window.DirectoryList().SetCurSel(3);
    window.OpenDirectoryItem();
    ASSERT_EQ(window.DirectoryList().Count(), 3);
    ASSERT_EQ(window.FileList().Count(), 2);
    window.FileList().setFocus();
    window.FileList().SetCurSel(0);
    window.UpdateFileStatus();
    const QImage picture = Save(window, "main_window.png");
    EXPECT_TRUE(script.Requests().empty()) << "a message was shown";
    // At least the window's smallest size, and text where the catalogs, the
    // directories and the selected file are drawn.
    EXPECT_GE(picture.width(), 420);
    EXPECT_GE(picture.height(), 340);
    for (int32_t item : {0, 1})
        EXPECT_GT(Ink(picture, ItemInWindow(window.CatalogList(), window, item)), 20) << item;
    for (int32_t item : {0, 1, 2})
        EXPECT_GT(Ink(picture, ItemInWindow(window.DirectoryList(), window, item)), 20) << item;
    EXPECT_GT(Ink(picture, ItemInWindow(window.FileList(), window, 0)), 20);
    // Below the last file the list is empty.
    QRect below = ItemInWindow(window.FileList(), window, 1);
    below.translate(0, 2 * below.height());
    EXPECT_EQ(Ink(picture, below), 0);

    IntroductionDialog introduction(&window);
    Save(introduction, "introduction_dialog.png");
    AboutDialog about(&window);
    Save(about, "about_dialog.png");
}

}  // namespace
}  // namespace ravlin
