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

void Save(QWidget& widget, const char* name) {
    widget.show();
    test::ProcessEvents();
    const QPixmap picture = widget.grab();
    ASSERT_FALSE(picture.isNull());
    const fs::path file = ScreenshotDirectory() / name;
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string()))) << file;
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
    Save(window, "main_window.png");
    EXPECT_TRUE(script.Requests().empty()) << "a message was shown";

    IntroductionDialog introduction(&window);
    Save(introduction, "introduction_dialog.png");
    AboutDialog about(&window);
    Save(about, "about_dialog.png");
}

}  // namespace
}  // namespace ravlin
