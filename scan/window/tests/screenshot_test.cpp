// Renders the scan dialog and the Find dialog to PNG files, so anyone can
// look at them: screenshots/ under the directory the test program starts in
// (the build folder under CTest), or $RAVLIN_SCREENSHOT_DIR.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "scan/catalog_writer.h"
#include "scan/scanner.h"
#include "scan/window/find_dialog.h"
#include "scan/window/scan_dialog.h"
#include "scan/window/tests/dialog_test_util.h"

namespace ravlin {
namespace {

namespace fs = std::filesystem;

// Taken before any test changes the current directory.
const fs::path kStartDirectory = fs::current_path();

fs::path ScreenshotDirectory() {
    const char* chosen = std::getenv("RAVLIN_SCREENSHOT_DIR");
    const fs::path directory = chosen ? fs::path(chosen) : kStartDirectory / "screenshots";
    fs::create_directories(directory);
    return directory;
}

void Save(QWidget& widget, const char* name) {
    widget.show();
    testing::ProcessEvents();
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

    testing::ScopedTempDirectory directory;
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

}  // namespace
}  // namespace ravlin
