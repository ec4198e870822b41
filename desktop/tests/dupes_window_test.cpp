#include "desktop/dupes_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/display_format.h"
#include "desktop/main_window.h"
#include "desktop/tests/dialog_test_util.h"
#include "desktop/tests/window_test_util.h"
#include "platform/qt/feedback.h"
#include "platform/qt/modal.h"
#include "scan/catalog_writer.h"
#include "scan/scanner.h"
#include "text/tests/temp_dir.h"

namespace ravlin {
namespace {

namespace fs = std::filesystem;

using Texts = std::vector<std::string>;

// Two catalogs, A and B: a file stored twice in A (Dup.dat), a directory
// copied whole from A into B (docs/, with copy/ inside, is backup/), and a photo in both whose name
// differs in letter case, beside another photo of the same size. Every file
// has the same date.
class DupesWindowTest : public ::testing::Test {
  protected:
    ScopedModalScript script;
    ScopedCatalogDirectory directory;

    void SetUp() override {
        SetIntlSettings(IntlSettings{});
        ResetBeepCount();
        Put("a/photos/IMG_0001.JPG", "aaaa");
        Put("a/photos/unique.txt", "u");
        Put("a/docs/copy/a.txt", "xy");
        Put("a/docs/copy/b.txt", "xyz");
        Put("a/Dup.dat", "dupdup");
        Put("a/aa.txt", std::string(100, 'a'));
        Put("a/inner/Dup.dat", "dupdup");
        Put("b/pics/img_0001.jpg", "aaaa");
        Put("b/pics/IMG_0002.JPG", "aaaa");  // the same size, another name
        Put("b/backup/copy/a.txt", "xy");
        Put("b/backup/copy/b.txt", "xyz");
        for (const char* name : {"A", "B"}) {
            const std::string root = Root(name);
            ReplaceCatalog(std::string(name) + ".rvc", ScanTree(root, nullptr),
                           ReadVolumeInfo(root));
        }
    }

    std::string Root(const std::string& name) const {
        return directory.Path() + "/trees/" + (name == "A" ? "a" : "b");
    }
    void Put(const std::string& path, const std::string& bytes) {
        const fs::path full = fs::path(directory.Path()) / "trees" / path;
        fs::create_directories(full.parent_path());
        test::WriteWholeFile(full.string(), bytes);
        test::SetLocalWriteTime(full.string(), 2024, 1, 5, 12, 0, 0);
    }

    // The main window, shown and active, with the catalog list as listed.
    void Start(MainWindow& window) {
        window.Start();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_EQ(window.CatalogList().Count(), 2);
        ASSERT_EQ(window.CatalogList().Text(0), "A.rvc");
    }
    // Chooses "Find duplicates..." in the Search menu; the search it starts
    // runs from the event loop.
    DupesWindow& OpenFromMenu(MainWindow& window) {
        window.Menu().Trigger(kCommandFindDuplicates);
        auto* dupes = window.findChild<DupesWindow*>();
        EXPECT_NE(dupes, nullptr);
        for (int i = 0; i < 5 && dupes->Result() == nullptr; ++i) QApplication::processEvents();
        return *dupes;
    }
    void Click(ListBox& list, int32_t row) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.ItemRect(row).center());
    }
    static Texts AllRows(DupesWindow& dupes) {
        Texts rows;
        for (int32_t row = 0; row < dupes.List().Count(); ++row) {
            std::string line;
            for (const std::string& text : dupes.RowTexts(row))
                line += (line.empty() ? "" : "|") + text;
            rows.push_back(line);
        }
        return rows;
    }
};

TEST_F(DupesWindowTest, TheMenuItemListsTheGroupsOfAllCatalogsLargestFirst) {
    MainWindow window(false);
    Start(window);
    EXPECT_EQ(window.Menu().ItemText(kCommandFindDuplicates), "Find &duplicates...");
    DupesWindow& dupes = OpenFromMenu(window);
    ASSERT_NE(dupes.Result(), nullptr);
    EXPECT_TRUE(dupes.isVisible());
    const std::string a = Root("A") + "/";
    const std::string b = Root("B") + "/";
    const std::string date = FormatDate((2024 - 1980) << 9 | 1 << 5 | 5);
    const Texts expected = {
        "2 copies of 6 bytes, 6 bytes in the extra copies",
        "A|6|" + date + "|" + a + "Dup.dat",
        "A|6|" + date + "|" + a + "inner/Dup.dat",
        "2 copies of a directory of 5 bytes, 5 bytes in the extra copies",
        "A|5||" + a + "docs/",
        "B|5||" + b + "backup/",
        "2 copies of 4 bytes, 4 bytes in the extra copies",
        "A|4|" + date + "|" + a + "photos/IMG_0001.JPG",
        "B|4|" + date + "|" + b + "pics/img_0001.jpg",
    };
    EXPECT_EQ(AllRows(dupes), expected);
    EXPECT_EQ(dupes.Status().Text(),
              "3 groups, 6 copies, 15 bytes in the extra copies; names, sizes and dates compared, "
              "not the contents");
    EXPECT_TRUE(script.Requests().empty()) << "a message was shown";

    // Chosen again, the menu item brings the same window back with its
    // groups, without searching again.
    dupes.close();
    window.Menu().Trigger(kCommandFindDuplicates);
    test::ProcessEvents();
    EXPECT_EQ(window.findChildren<DupesWindow*>().size(), 1);
    EXPECT_TRUE(dupes.isVisible());
    EXPECT_EQ(AllRows(dupes), expected);
}

TEST_F(DupesWindowTest, SelectingACopyShowsItInTheMainWindowAsAFindHit) {
    MainWindow window(false);
    Start(window);
    // By size, Dup.dat (6 bytes) comes before aa.txt (100 bytes), unlike by
    // name: the hit must be selected where the main window lists it.
    window.RunCommand(kCommandSortSize);
    DupesWindow& dupes = OpenFromMenu(window);
    ASSERT_EQ(dupes.List().Count(), 9);
    dupes.List().setFocus();

    Click(dupes.List(), 1);  // A's Dup.dat
    EXPECT_EQ(window.CatalogList().CurSel(), 0);
    EXPECT_EQ(window.RightStatus().Text(), "Dup.dat");
    ASSERT_GE(window.FileList().CurSel(), 0);
    EXPECT_EQ(window.FileItemTexts(window.FileList().CurSel()).first, "Dup.dat");

    Click(dupes.List(), 8);  // B's img_0001.jpg
    EXPECT_EQ(window.CatalogList().CurSel(), 1);
    EXPECT_EQ(window.RightStatus().Text(), "img_0001.jpg");
    EXPECT_EQ(window.LeftStatus().Text(), "pics/");

    // A directory copy is shown as a directory hit: the directory open, no
    // file selected.
    Click(dupes.List(), 4);  // A's docs/
    EXPECT_EQ(window.CatalogList().CurSel(), 0);
    EXPECT_EQ(window.LeftStatus().Text(), "docs/");
    EXPECT_EQ(window.FileList().CurSel(), -1);

    // A heading shows nothing; the main window stays where it was.
    Click(dupes.List(), 6);
    EXPECT_EQ(window.LeftStatus().Text(), "docs/");
    // Enter in the list shows the copy again rather than searching again.
    Click(dupes.List(), 7);  // A's IMG_0001.JPG
    window.ShowTreeAt(0);
    window.ShowFilesOf(0);
    QTest::keyClick(&dupes.List(), Qt::Key_Return);
    EXPECT_EQ(dupes.List().CurSel(), 7);  // a new search would have emptied the list
    EXPECT_EQ(window.RightStatus().Text(), "IMG_0001.JPG");
    EXPECT_TRUE(script.Requests().empty()) << "a message was shown";

    // A catalog rescanned since the search may hold something else at the
    // rows found: the window says so rather than showing the wrong file.
    test::WriteWholeFile(Root("B") + "/pics/new.txt", "n");
    ReplaceCatalog("B.rvc", ScanTree(Root("B"), nullptr), ReadVolumeInfo(Root("B")));
    Click(dupes.List(), 5);  // B's backup/
    ASSERT_EQ(script.Requests().size(), 1);
    EXPECT_NE(script.Requests()[0].text.find("B has changed since the search"), std::string::npos)
        << script.Requests()[0].text;
    EXPECT_EQ(window.CatalogList().CurSel(), 0);
}

TEST_F(DupesWindowTest, TheChoicesNarrowTheSearchToOneCatalogAndWidenTheMatch) {
    MainWindow window(false);
    Start(window);
    window.CatalogList().SetCurSel(1);
    window.ShowSelectedCatalog();
    DupesWindow& dupes = OpenFromMenu(window);
    EXPECT_EQ(dupes.OnlyThisCatalog().text().toStdString(), "&Only search in 'B'");
    EXPECT_TRUE(dupes.OnlyThisCatalog().isEnabled());

    struct Case {
        bool onlyB;
        int match;  // the choice's row: name+size+date, name+size, size
        std::string atLeast;
        size_t rows;
    };
    const Case cases[] = {
        {true, 0, "", 0},    // B alone holds nothing twice
        {true, 2, "", 3},    // but two photos of one size
        {false, 2, "", 10},  // all three photos, Dup.dat, the copied directories
        {false, 1, "", 9},   // as by name, size and date: all dates are equal
        {false, 0, "1", 0},  // nothing holds 1,000 bytes
    };
    for (const Case& c : cases) {
        dupes.OnlyThisCatalog().setChecked(c.onlyB);
        dupes.MatchChoice().setCurrentIndex(c.match);
        dupes.AtLeastEdit().setText(QString::fromStdString(c.atLeast));
        QTest::mouseClick(&dupes.FindButton(), Qt::LeftButton);
        ASSERT_NE(dupes.Result(), nullptr);
        EXPECT_EQ(dupes.List().Count(), static_cast<int32_t>(c.rows)) << c.match << c.atLeast;
    }
    EXPECT_EQ(dupes.Status().Text().rfind("No duplicates found", 0), 0u) << dupes.Status().Text();
}

TEST_F(DupesWindowTest, StopEscapeAndCloseEndASearchAndOtherWindowsTakeNoInputMeanwhile) {
    MainWindow window(false);
    Start(window);
    DupesWindow& dupes = OpenFromMenu(window);
    ASSERT_EQ(dupes.List().Count(), 9);

    // The first pump of the events happens as the search begins.
    QTimer::singleShot(0, &dupes, [&] {
        ASSERT_TRUE(dupes.Running());
        EXPECT_EQ(dupes.FindButton().text().toStdString(), "&Stop");
        EXPECT_FALSE(dupes.MatchChoice().isEnabled());
        // A click into the main window is swallowed.
        Click(window.CatalogList(), 1);
        EXPECT_EQ(window.CatalogList().CurSel(), -1);
        QTest::mouseClick(&dupes.FindButton(), Qt::LeftButton);
    });
    QTest::mouseClick(&dupes.FindButton(), Qt::LeftButton);
    EXPECT_FALSE(dupes.Running());
    EXPECT_EQ(dupes.Result(), nullptr);
    EXPECT_EQ(dupes.List().Count(), 0);
    EXPECT_EQ(dupes.Status().Text(), "Stopped.");
    EXPECT_EQ(dupes.FindButton().text().toStdString(), "&Find");
    EXPECT_TRUE(dupes.MatchChoice().isEnabled());

    QTimer::singleShot(0, &dupes, [&] { QTest::keyClick(&dupes, Qt::Key_Escape); });
    dupes.Run();
    EXPECT_EQ(dupes.Status().Text(), "Stopped.");
    EXPECT_TRUE(dupes.isVisible());

    // Closing the main window ends the search.
    QTimer::singleShot(0, &dupes, [&] { window.hide(); });
    dupes.Run();
    EXPECT_EQ(dupes.Status().Text(), "Stopped.");
    window.show();

    // Closing waits for the search to unwind, then closes.
    QTimer::singleShot(0, &dupes, [&] { dupes.close(); });
    dupes.Run();
    EXPECT_EQ(dupes.Status().Text(), "Stopped.");
    EXPECT_FALSE(dupes.isVisible());
    EXPECT_TRUE(script.Requests().empty()) << "a message was shown";
}

TEST_F(DupesWindowTest, UnreadableCatalogsAreToldInOneMessageAfterTheSearch) {
    directory.WriteFile("C.rvc", "not a catalog");
    MainWindow window(false);
    window.Start();
    DupesWindow& dupes = OpenFromMenu(window);
    ASSERT_NE(dupes.Result(), nullptr);
    EXPECT_EQ(dupes.List().Count(), 9);
    // The main window may tell of C.rvc on its own; the search tells once.
    std::vector<std::string> told;
    for (const ModalRequest& request : script.Requests())
        if (request.caption == "Find Duplicates") told.push_back(request.text);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("This catalog could not be searched:\n\nC.rvc: ", 0), 0u) << told[0];
}

}  // namespace
}  // namespace ravlin
