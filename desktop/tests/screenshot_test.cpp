// Renders the main window with a catalog open, its two information dialogs,
// the scan dialog, the Find dialog, the space map and the duplicates window,
// a list's context menu and a tooltip
// to PNG files, so anyone can look at them: screenshots/ beside the test program (in the build
// folder, where CTest also starts it), or $RAVLIN_SCREENSHOT_DIR.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "catalog/display_format.h"
#include "catalog/tests/catalog_builder.h"
#include "desktop/dupes_window.h"
#include "desktop/find_dialog.h"
#include "desktop/info_dialogs.h"
#include "desktop/main_window.h"
#include "desktop/scan_dialog.h"
#include "desktop/space_map.h"
#include "desktop/tests/dialog_test_util.h"
#include "desktop/tests/window_test_util.h"
#include "platform/qt/modal.h"
#include "platform/qt/paint_area.h"
#include "platform/qt/popup_menu.h"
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

// A generated catalog with files of every group: a film above 4 GiB,
// photos, music, archives, documents, and a source tree of many small files.
CatalogViews GeneratedCatalog() {
    using test::FileRow;
    std::vector<FileRow> photos, music, documents, code, other;
    for (int i = 1; i <= 120; ++i)
        photos.push_back({"IMG_" + std::to_string(1000 + i) + ".JPG", 2'000'000u + i * 37'000u});
    for (int i = 1; i <= 40; ++i)
        music.push_back({"track" + std::to_string(i) + ".flac", 25'000'000u + i * 400'000u});
    for (int i = 1; i <= 30; ++i)
        documents.push_back({"report-" + std::to_string(i) + ".pdf", 3'000'000u + i * 90'000u});
    for (int i = 1; i <= 400; ++i)
        code.push_back({"module" + std::to_string(i) + (i % 2 ? ".cpp" : ".h"), 4'000u + i * 97u});
    for (int i = 1; i <= 50; ++i) other.push_back({"data" + std::to_string(i) + ".bin", 9'000'000});
    CatalogViews views;
    views.dirs = test::BuildDirs({
        {"/media/backup", 0, {{"holiday-film.mkv", uint64_t{5} << 30}, {"notes.txt", 20'000}}},
        {"photos", 0, photos},
        {"music", 0, music},
        {"archives", 0, {{"old-home.tar.gz", 1'500'000'000}, {"photos-2019.zip", 700'000'000}}},
        {"documents", 0, documents},
        {"src", 0, {{"README.md", 9'000}}},
        {"ravlin", 5, code},
        {"misc", 0, other},
    });
    views.info = test::BuildInfo({{8, "/media/backup"},
                                  {512, ""},
                                  {1000, "ext4"},
                                  {2000, ""},
                                  {3, ""},
                                  {0, ""},
                                  {255, ""},
                                  {0, ""}});
    return views;
}

// Pixels near white in rect (letters drawn white, with their smoothed edges).
int CountLight(const QImage& image, const QRect& rect) {
    const QRect inside = rect.intersected(image.rect());
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += QColor(image.pixel(x, y)).lightness() > 200;
    }
    return count;
}

// Pixels of exactly this colour in rect.
int CountColor(const QImage& image, const QRect& rect, const QColor& color) {
    const QRect inside = rect.intersected(image.rect());
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += QColor(image.pixel(x, y)) == color;
    }
    return count;
}

TEST(ScreenshotTest, SpaceMapOfAGeneratedCatalog) {
    SetIntlSettings(IntlSettings{});
    FindHost host;
    const OpenCatalog catalog("Backup.rvc", GeneratedCatalog());
    SpaceMapWindow map(host, catalog);
    map.resize(900, 640);
    map.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));
    const QImage picture = Save(map, "space_map.png");

    // The map in its colours: every group with files here shows.
    const QRect mapArea(map.Map().mapTo(&map, QPoint(0, 0)), map.Map().size());
    int groupsShown = 0;
    for (int g = 0; g < kFileGroupCount; ++g) {
        const int pixels =
            CountColor(picture, mapArea, SpaceGroupColor(static_cast<SpaceGroup>(g)));
        groupsShown += pixels > 200;
    }
    EXPECT_GE(groupsShown, 6);

    // The legend: a swatch of each group's colour, and its names.
    const QRect legend(map.Legend().mapTo(&map, QPoint(0, 0)), map.Legend().size());
    for (int g = 0; g < kFileGroupCount; ++g) {
        EXPECT_GT(CountColor(picture, legend, SpaceGroupColor(static_cast<SpaceGroup>(g))), 20)
            << SpaceGroupName(static_cast<SpaceGroup>(g));
    }
    EXPECT_GT(Ink(picture, legend), 500);

    // The film's cell carries its name: white letters on its colour.
    const std::vector<SpaceCell>& cells = map.Layout().Cells();
    const auto film = std::find_if(cells.begin(), cells.end(), [](const SpaceCell& cell) {
        return cell.depth == 1 && cell.group == SpaceGroup::kVideo;
    });
    ASSERT_NE(film, cells.end());
    const QPoint topLeft = map.MapPoint(film->rect.x, film->rect.y);
    const QPoint bottomRight =
        map.MapPoint(film->rect.x + film->rect.width, film->rect.y + film->rect.height);
    // Inside its frame, clear of the neighbours' pixels.
    const QRect filmArea = QRect(map.Map().mapTo(&map, topLeft), map.Map().mapTo(&map, bottomRight))
                               .adjusted(2, 2, -3, -3);
    const QRect nameLine(filmArea.topLeft(),
                         QSize(filmArea.width(), QFontMetrics(map.font()).height() + 2));
    EXPECT_GT(CountLight(picture, nameLine), 30) << "no name drawn in the film's cell";
    EXPECT_EQ(CountLight(picture, filmArea.adjusted(0, nameLine.height(), 0, 0)), 0);
}

TEST(ScreenshotTest, DuplicatesWindow) {
    ScopedModalScript script;
    SetIntlSettings(IntlSettings{});
    ScopedCatalogDirectory directory;
    // One photo stored in two catalogs, and a directory stored twice in one.
    for (const char* path :
         {"one/beach.jpg", "two/old/beach.jpg", "one/a/notes.txt", "one/b/notes.txt"}) {
        const fs::path full = fs::path(directory.Path()) / path;
        fs::create_directories(full.parent_path());
        std::ofstream(full) << (full.filename() == "beach.jpg" ? "jpeg data" : "notes");
    }
    for (const char* name : {"one", "two"}) {
        const std::string root = directory.Path() + "/" + name;
        ReplaceCatalog(std::string(name) + ".rvc", ScanTree(root, nullptr), ReadVolumeInfo(root));
    }
    MainWindow window(false);
    window.Start();
    DupesWindow& dupes = ShowDupesWindow(window);
    dupes.Run();
    ASSERT_EQ(dupes.List().Count(), 6);
    const QImage picture = Save(dupes, "dupes_window.png");
    EXPECT_TRUE(script.Requests().empty()) << "a message was shown";
    // Each group's heading is drawn on grey across the list, its copies in
    // the list's own colours with text; below the last copy the list is
    // empty.
    const QColor base = dupes.List().palette().color(QPalette::Base);
    for (int32_t row = 0; row < 6; ++row) {
        const QRect item = ItemInWindow(dupes.List(), dupes, row);
        const bool heading = row % 3 == 0;
        const QColor right = picture.pixelColor(item.right() - 2, item.center().y());
        EXPECT_EQ(right != base, heading) << row;
        EXPECT_GT(Ink(picture, item), 20) << row;
    }
    QRect below = ItemInWindow(dupes.List(), dupes, 5);
    below.translate(0, 2 * below.height());
    EXPECT_EQ(Ink(picture, below), 0);
    EXPECT_GT(Ink(picture, dupes.Status().geometry()), 20);
}

// The contrast ratio of two colours as accessibility guidelines define it.
double Contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(ScreenshotTest, MainWindowAtItsSmallestWithWideFiguresAndADeepPath) {
    ScopedModalScript script;
    SetIntlSettings(IntlSettings{});
    test::ScopedTempDirectory directory;
    // photos/2024/summer/beach with 400 GiB in a sparse file and a name
    // longer than the column.
    const fs::path root = directory.Path() / "photos";
    fs::create_directories(root / "2024" / "summer" / "beach");
    std::ofstream(root / "2024" / "summer" / "beach" /
                  "a-long-name-for-a-picture-taken-at-the-beach.jpg")
        << std::string(5000, 'x');
    { std::ofstream(root / "2024" / "summer" / "beach" / "disk.img"); }
    fs::resize_file(root / "2024" / "summer" / "beach" / "disk.img", uintmax_t{400} << 30);
    ReplaceCatalog("Holiday.rvc", ScanTree(root.string(), nullptr), ReadVolumeInfo(root.string()));
    MainWindow window(false);
    window.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.CatalogList().SetCurSel(0);
    window.ShowSelectedCatalog();
    // photos / 2024 / summer as path items, and beach, the only child of
    // summer, selected with its files shown.
    for (int level = 0; level < 2; ++level) {
        window.DirectoryList().SetCurSel(window.DirectoryList().Count() - 1);
        window.OpenDirectoryItem();
    }
    ListBox& tree = window.DirectoryList();
    ASSERT_EQ(tree.Count(), 4);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.ItemRect(3).center());
    ASSERT_EQ(window.FileList().Count(), 2);
    window.resize(1, 1);
    test::ProcessEvents();
    const QImage picture = Save(window, "main_window_smallest.png");
    EXPECT_TRUE(script.Requests().empty()) << "a message was shown";
    EXPECT_EQ(window.size(), window.minimumSize());
    // Every path item but the selected one is drawn on grey that its text
    // reads against at 4.5:1 at least.
    for (int32_t item : {0, 1, 2}) {
        const QRect rect = ItemInWindow(window.DirectoryList(), window, item);
        const QColor background = picture.pixelColor(rect.left(), rect.center().y());
        double best = 1;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x)
                best = std::max(best, Contrast(background, picture.pixelColor(x, y)));
        }
        EXPECT_GE(best, 4.5) << item;
        EXPECT_GT(Ink(picture, rect), 20) << item;
    }
    // The totals in gigabytes (400 GiB and 5,000 bytes, rounded up), and the
    // file dates drawn whole: the last
    // eighth of each file line, left of the scroll bar, has ink.
    EXPECT_NE(window.DirectoryItemTexts(0).second.find(" 401 Gb"), std::string::npos);
    for (int32_t item : {0, 1}) {
        QRect line = ItemInWindow(window.FileList(), window, item);
        const QRect viewport(window.FileList().viewport()->mapTo(&window, QPoint(0, 0)),
                             window.FileList().viewport()->size());
        line = line.intersected(viewport);
        const QString date =
            QString::fromStdString(window.FileItemTexts(item).second).trimmed().right(8);
        const int dateWidth = QFontMetrics(window.FileList().font()).horizontalAdvance(date);
        const int dateEnd =
            viewport.left() + 2 + window.EffectiveNameWidth() +
            QFontMetrics(window.FileList().font())
                .horizontalAdvance(QString::fromStdString(window.FileItemTexts(item).second));
        EXPECT_LE(dateEnd, viewport.right()) << item;
        EXPECT_GT(Ink(picture, QRect(dateEnd - dateWidth, line.top(), dateWidth, line.height())),
                  10)
            << item;
    }
}

// A deep directory open, a name cut in the file list with its whole form in
// the elided right status text and in a tooltip, the pointer on a header,
// and the file list's context menu.
TEST(ScreenshotTest, MainWindowWithADeepDirectoryAContextMenuAndATooltip) {
    ScopedModalScript script;
    SetIntlSettings(IntlSettings{});
    test::ScopedTempDirectory directory;
    const std::string longName = "a-long-name-for-a-picture-taken-at-the-beach-in-june.jpg";
    const fs::path deep = directory.Path() / "photos" / "2024" / "summer" / "beach" / "day1";
    fs::create_directories(deep);
    std::ofstream(deep.parent_path() / longName) << "jpeg";
    std::ofstream(deep.parent_path() / "sand.jpg") << "jpeg";
    const std::string root = (directory.Path() / "photos").string();
    ReplaceCatalog("Holiday.rvc", ScanTree(root, nullptr), ReadVolumeInfo(root));
    MainWindow window(false);
    window.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.CatalogList().SetCurSel(0);
    window.ShowSelectedCatalog();
    // Down to photos / 2024 / summer / beach / day1, beach selected.
    for (int level = 0; level < 3; ++level) {
        window.DirectoryList().SetCurSel(window.DirectoryList().Count() - 1);
        window.OpenDirectoryItem();
    }
    ListBox& tree = window.DirectoryList();
    ASSERT_EQ(tree.Count(), 5);
    ASSERT_EQ(window.LeftStatus().Text(), "2024/summer/beach/");
    ListBox& files = window.FileList();
    ASSERT_EQ(files.Count(), 2);
    const int32_t cut = window.FileItemTexts(0).first.ends_with("...") ? 0 : 1;
    ASSERT_TRUE(window.FileItemTexts(cut).first.ends_with("..."));
    files.setFocus();
    QTest::mouseClick(files.viewport(), Qt::LeftButton, {}, files.ItemRect(cut).center());
    ASSERT_EQ(window.RightStatus().Text(), longName);
    ASSERT_TRUE(window.RightStatus().ShownText().ends_with("..."));

    // The header under the pointer is underlined: it has more ink than
    // when the pointer is elsewhere.
    const QRect header = window.SizeHeader().geometry().translated(window.Client().pos());
    const QImage plain = window.grab().toImage();
    QTest::mouseMove(&window.Client(), window.SizeHeader().geometry().center());
    const QImage picture = Save(window, "main_window_deep.png");
    EXPECT_TRUE(script.Requests().empty()) << "a message was shown";
    EXPECT_GT(Ink(picture, header), Ink(plain, header));
    for (int32_t item = 0; item < tree.Count(); ++item)
        EXPECT_GT(Ink(picture, ItemInWindow(tree, window, item)), 20) << item;
    // The right status text ends inside its own room.
    const QRect status = window.RightStatus().geometry().translated(window.Client().pos());
    EXPECT_GT(Ink(picture, status), 20);
    QRect beyond = status;
    beyond.moveLeft(status.right() + 1);
    beyond.setRight(window.width() - 1);
    EXPECT_EQ(Ink(picture, beyond), 0);

    // The tooltip of the cut name shows all of it.
    const QPoint at = files.ItemRect(cut).center();
    QHelpEvent rest(QEvent::ToolTip, at, files.viewport()->mapToGlobal(at));
    QApplication::sendEvent(files.viewport(), &rest);
    QWidget* tip = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible()) tip = widget;
    }
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(QToolTip::text().toStdString(), longName);
    const QImage tipPicture = Save(*tip, "tooltip.png");
    EXPECT_GE(tipPicture.width(),
              tip->fontMetrics().horizontalAdvance(QString::fromStdString(longName)));
    QToolTip::hideText();

    // The context menu of the selected file, every item drawn, the key of
    // Open at the right.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
    QApplication::sendEvent(files.viewport(), &request);
    QMenu* menu = OpenPopupMenu();
    ASSERT_NE(menu, nullptr);
    const QImage menuPicture = Save(*menu, "context_menu.png");
    int items = 0;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        ++items;
        EXPECT_GT(Ink(menuPicture, menu->actionGeometry(action).adjusted(2, 2, -2, -2)), 20)
            << action->text().toStdString();
    }
    EXPECT_EQ(items, 4);
    QRect open = menu->actionGeometry(menu->actions().first());
    open.setLeft(open.left() + open.width() * 3 / 4);
    EXPECT_GT(Ink(menuPicture, open.adjusted(0, 2, -2, -2)), 5) << "no key shown beside Open";
    menu->close();
}

}  // namespace
}  // namespace ravlin
