// The main window's measures and messages where they once went wrong:
// headers over their columns, readable path items, room for the dates at
// the smallest size, wide figures that never touch the next text, the
// Introduction standing in one place, and the file dialogs sized to show
// their columns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cmath>
#include <filesystem>
#include <functional>

#include "catalog/display_format.h"
#include "catalog/tests/catalog_builder.h"
#include "desktop/info_dialogs.h"
#include "desktop/main_window.h"
#include "desktop/tests/window_test_util.h"
#include "platform/qt/modal.h"
#include "scan/catalog_writer.h"

namespace ravlin {
namespace {

int Advance(const QFont& font, const std::string& text) {
    return QFontMetrics(font).horizontalAdvance(QString::fromStdString(text));
}

// Where a list draws the text of an item at x.
int TextStart(ListBox& list, int x) {
    return list.x() + list.frameWidth() + 2 + x;
}

double Luminance(const QColor& color) {
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class WindowFaultsTest : public ::testing::Test {
  protected:
    void SetUp() override { SetIntlSettings(IntlSettings{}); }
    void ChooseCatalog(MainWindow& window, int32_t item) {
        QTest::mouseClick(window.CatalogList().viewport(), Qt::LeftButton, {},
                          window.CatalogList().ItemRect(item).center());
    }
};

TEST_F(WindowFaultsTest, EachHeaderStandsOverTheTextItHeadsAtAnyFont) {
    ScopedModalScript script;
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    for (int pixels : {7, 16}) {
        QFont font("DejaVu Sans");
        font.setPixelSize(pixels);
        MainWindow window(false, &font);
        window.Start();
        QWidget& client = window.Client();
        auto header = [&](const char* text) {
            for (auto* label : client.findChildren<StaticText*>()) {
                if (label->Text().rfind(text, 0) == 0) return label->geometry();
            }
            ADD_FAILURE() << "no header " << text;
            return QRect();
        };
        // Where a header's text lies: the headers over figures are right
        // aligned, those over names and dates left aligned.
        auto textStart = [&](const char* text, bool right) {
            const QRect at = header(text);
            return right ? at.right() + 1 - Advance(window.font(), text) : at.x();
        };
        auto textEnd = [&](const char* text, bool right) {
            const QRect at = header(text);
            return right ? at.right() : at.x() + Advance(window.font(), text) - 1;
        };
        // Figures end where their headers end; dates start under theirs.
        const int catalogs = TextStart(window.CatalogList(), window.Scaled(72));
        EXPECT_EQ(header("Disk size").right(), catalogs + Advance(font, "  99,999 Mb") - 1);
        EXPECT_EQ(header("Free").right(), catalogs + Advance(font, "  99,999 Mb  99,999 Mb") - 1);
        EXPECT_EQ(header("Saved on").x(), catalogs + Advance(font, "  99,999 Mb  99,999 Mb  "));
        const int dirs = TextStart(window.DirectoryList(), window.Scaled(78));
        const std::string totals = "  99,999 Mb";
        const std::string count = totals + "  9,999";
        const std::string files = count + "      9,999";
        EXPECT_EQ(header("Totals").right(), dirs + Advance(font, totals) - 1);
        EXPECT_EQ(header("Dirs").right(), dirs + Advance(font, count) - 1);
        EXPECT_EQ(header("Files").right(), dirs + Advance(font, files) - 1);
        EXPECT_EQ(header("Newest").x(), dirs + Advance(font, files + "    "));
        const int sizes = TextStart(window.FileList(), window.NameColumnWidth());
        EXPECT_EQ(window.SizeHeader().geometry().right(),
                  sizes + Advance(font, "  99,999,999") - 1);
        EXPECT_EQ(window.DateHeader().x(), sizes + Advance(font, "  99,999,999    "));
        // No header runs into the next one.
        EXPECT_LT(textEnd("&Catalog", false), textStart("Disk size", true)) << pixels;
        EXPECT_LT(textEnd("Disk size", true), textStart("Free", true)) << pixels;
        EXPECT_LT(textEnd("Free", true), textStart("Saved on", false)) << pixels;
        EXPECT_LT(textEnd("&Directory", false), textStart("Totals", true)) << pixels;
        EXPECT_LT(textEnd("Totals", true), textStart("Dirs", true)) << pixels;
        EXPECT_LT(textEnd("Dirs", true), textStart("Files", true)) << pixels;
        EXPECT_LT(textEnd("Files", true), textStart("Newest", false)) << pixels;
    }
}

TEST_F(WindowFaultsTest, PathItemsAreGreyAndReadAtLeastFourAndAHalfToOne) {
    ScopedModalScript script;
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    MainWindow window(false);
    window.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ChooseCatalog(window, 0);
    ListBox& tree = window.DirectoryList();
    tree.SetCurSel(3);  // a child: the root above it is an unselected path item
    const QImage image = tree.viewport()->grab().toImage();
    auto colours = [&](int32_t item) {
        const QRect rect = tree.ItemRect(item);
        const QColor background = image.pixelColor(rect.left() + 1, rect.center().y());
        double best = 1;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x)
                best = std::max(best, Contrast(background, image.pixelColor(x, y)));
        }
        return std::make_pair(background, best);
    };
    const auto [pathBackground, pathContrast] = colours(0);
    const auto [childBackground, childContrast] = colours(1);
    EXPECT_GE(pathContrast, 4.5);
    EXPECT_GE(childContrast, 4.5);
    // The path item still reads as "above": grey, not the list's own base.
    EXPECT_NE(pathBackground, childBackground);
    EXPECT_EQ(pathBackground, tree.palette().color(QPalette::Disabled, QPalette::Text));
}

TEST_F(WindowFaultsTest, AtTheSmallestSizeTheFileDatesAreWholeLeftOfTheScrollBar) {
    ScopedModalScript script;
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    QFont small("DejaVu Sans");
    small.setPixelSize(7);
    for (const QFont& font : {QApplication::font(), small}) {
        MainWindow window(false, &font);
        window.Start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ChooseCatalog(window, 0);
        window.resize(1, 1);
        QTest::qWait(0);
        ASSERT_EQ(window.size(), window.minimumSize());
        EXPECT_GE(window.width(), window.Scaled(420));
        ASSERT_EQ(window.FileList().Count(), 3);
        // The whole line: name, size (when it is shown) and the whole date.
        const int room = window.FileList().viewport()->width();
        for (int32_t item = 0; item < 3; ++item) {
            const auto [name, columns] = window.FileItemTexts(item);
            EXPECT_EQ(columns.substr(columns.rfind(' ') + 1).size(), 8u) << columns;
            EXPECT_LE(2 + window.EffectiveNameWidth() + Advance(font, columns), room)
                << columns << " at " << font.pixelSize();
        }
    }
}

TEST_F(WindowFaultsTest, WideFiguresTakeALargerUnitAndNeverTouchTheNextText) {
    ScopedModalScript script;
    ScopedCatalogDirectory directory;
    // A root with 10,000 subdirectories and 400 GiB in two files, one with a
    // long name and a size wider than the size column.
    std::vector<test::DirRow> rows{
        {"/big",
         0,
         {{"a-name-long-enough-to-fill-the-whole-column.iso", 123456789, test::Dos(1997, 3, 7)},
          {"disk.img", (uint64_t{400} << 30) - 123456789, test::Dos(1997, 3, 7)}}}};
    for (int i = 0; i < 10000; ++i) rows.push_back({"d" + std::to_string(i), 0, {}});
    ReplaceCatalog("BIG.rvc", test::BuildDirs(rows), View());
    QFont font("DejaVu Sans");
    font.setPixelSize(7);
    MainWindow window(false, &font);
    window.Start();
    ChooseCatalog(window, 0);
    // 400 Gb rather than 409,600 Mb, and a blank before the five-digit count.
    EXPECT_EQ(window.DirectoryItemTexts(0).second,
              "       400 Gb 10,000             2    03/07/97");
    // Ordinary figures keep their look: a child without subdirectories.
    EXPECT_EQ(window.DirectoryItemTexts(1).second,
              "           0 k            -              -     ");
    // The name ends a blank short of a size that fills its column.
    const auto [name, columns] = window.FileItemTexts(0);
    EXPECT_EQ(columns, "123,456,789    03/07/97");
    EXPECT_EQ(name.substr(name.size() - 3), "...");
    EXPECT_LE(Advance(font, name) + Advance(font, " "), window.EffectiveNameWidth());
}

// Answers the window's next modal dialog of type T as soon as it is open.
template <typename T>
void WhenOpen(std::function<void(T&)> action) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            action(*dialog);
        }
    });
    poll->start(5);
}

TEST_F(WindowFaultsTest, TheIntroductionOpensAtStartWhereF1OpensIt) {
    ScopedCatalogDirectory directory;
    MainWindow window(false);
    // A window manager frames the window after it is shown: the window
    // comes to stand lower than where it was asked to be.
    struct FramingWindowManager : QObject {
        bool framed = false;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && !framed) {
                framed = true;
                auto* widget = static_cast<QWidget*>(watched);
                QTimer::singleShot(0, widget,
                                   [widget] { widget->move(widget->pos() + QPoint(0, 20)); });
            }
            return false;
        }
    } windowManager;
    window.installEventFilter(&windowManager);
    QPoint atStart, fromF1;
    WhenOpen<IntroductionDialog>([&](IntroductionDialog& dialog) {
        atStart = dialog.pos();
        dialog.accept();
    });
    window.Start();
    ASSERT_TRUE(windowManager.framed);
    WhenOpen<IntroductionDialog>([&](IntroductionDialog& dialog) {
        fromF1 = dialog.pos();
        dialog.accept();
    });
    window.Menu().Trigger(kCommandIntroduction);
    EXPECT_EQ(atStart, fromF1);
    EXPECT_FALSE(fromF1.isNull());
}

// What a file dialog shows when it opens: its size, and whether its list's
// columns (name, size, type, date) each hold their heading, side by side
// within the list.
struct FileDialogSeen {
    QSize size;
    bool columnsFit = false;
};

FileDialogSeen Look(QFileDialog& dialog) {
    FileDialogSeen seen{dialog.size(), false};
    auto* tree = dialog.findChild<QTreeView*>();
    if (tree == nullptr || !tree->isVisible()) return seen;
    // The list is read in the background.
    const int rows =
        QTest::qWaitFor([&] { return tree->model()->rowCount(tree->rootIndex()) > 0; }, 2000)
            ? tree->model()->rowCount(tree->rootIndex())
            : 0;
    QHeaderView* header = tree->header();
    int total = 0;
    bool each = header->count() >= 4 && rows > 0;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column)) continue;
        // Every text of the column and its heading are shown whole.
        each = each && header->sectionSize(column) >= header->sectionSizeHint(column);
        for (int row = 0; row < rows && column > 0; ++row) {
            const QModelIndex index = tree->model()->index(row, column, tree->rootIndex());
            each = each && header->sectionSize(column) >= tree->sizeHintForIndex(index).width();
        }
        total += header->sectionSize(column);
    }
    // The name column gets room for long names, not the default squeeze.
    each = each && header->sectionSize(0) >= 25 * tree->fontMetrics().averageCharWidth();
    seen.columnsFit = each && total <= tree->viewport()->width();
    return seen;
}

TEST_F(WindowFaultsTest, TheSaveDialogAndTheRootChooserShowTheirColumnsAndKeepTheirSize) {
    ScopedCatalogDirectory directory({"DISK1.rvc"});
    std::filesystem::create_directory(directory.Path() + "/photos");
    RememberFileDialogSize(FileDialog::kSaveFile, QSize());
    RememberFileDialogSize(FileDialog::kDirectory, QSize());
    FileDialogSeen first, second, nextRun, chooser, chooserNextRun;
    auto cancelAfter = [](FileDialogSeen* seen, QSize resizeTo) {
        WhenOpen<QFileDialog>([seen, resizeTo](QFileDialog& dialog) {
            QTest::qWait(0);
            *seen = Look(dialog);
            if (resizeTo.isValid()) dialog.resize(resizeTo);
            dialog.reject();
        });
    };
    {
        MainWindow window(false);
        window.Start();
        ChooseCatalog(window, 0);
        cancelAfter(&first, QSize(700, 480));
        window.Menu().Trigger(kCommandExport);
        cancelAfter(&second, QSize());
        window.Menu().Trigger(kCommandExport);
        cancelAfter(&chooser, QSize(650, 470));
        ChooseDirectory(&window, "Select root directory", directory.Path());
        window.done(1);
    }
    EXPECT_TRUE(first.columnsFit) << first.size.width() << "x" << first.size.height();
    EXPECT_GT(first.size.width(), 624);
    EXPECT_GT(first.size.height(), 412);
    EXPECT_EQ(second.size, QSize(700, 480));
    EXPECT_TRUE(second.columnsFit);
    EXPECT_TRUE(chooser.columnsFit);
    // The next run opens them as they were left, from the index.
    RememberFileDialogSize(FileDialog::kSaveFile, QSize());
    RememberFileDialogSize(FileDialog::kDirectory, QSize());
    {
        MainWindow window(false);
        window.Start();
        ChooseCatalog(window, 0);
        cancelAfter(&nextRun, QSize());
        window.Menu().Trigger(kCommandExport);
        cancelAfter(&chooserNextRun, QSize());
        ChooseDirectory(&window, "Select root directory", directory.Path());
        window.done(1);
    }
    EXPECT_EQ(nextRun.size, QSize(700, 480));
    EXPECT_EQ(chooserNextRun.size, QSize(650, 470));
}

}  // namespace
}  // namespace ravlin
