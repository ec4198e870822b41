// The scan dialog driven through its own controls: the name lookup after
// the name has settled, the root and its normalisation, Add, Update and
// Change, Remove with its question, stopping a scan, and rescan mode.
#include "desktop/scan_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "catalog/catalog.h"
#include "catalog/display_format.h"
#include "desktop/filtered_edit.h"
#include "desktop/main_window.h"
#include "desktop/tests/dialog_test_util.h"
#include "platform/qt/feedback.h"
#include "platform/qt/modal.h"
#include "scan/catalog_writer.h"

namespace ravlin {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Keeps each callback in call order. The two names differ in form: `released` receives file names
// such as "Photos.rvc", `selected` catalog names such as "Old". An empty `released` therefore
// shows that the dialog gave up before it touched the catalog file.
class RecordingHost : public ScanDialogHost {
  public:
    void ReleaseCatalog(const std::string& fileName) override { released.push_back(fileName); }
    void CatalogsChanged(const std::string& selectName) override { selected.push_back(selectName); }

    std::vector<std::string> released;
    std::vector<std::string> selected;
};

// Reads in binary so that two results can be compared byte for byte. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names of the directories recorded in a catalog, row by row.
std::vector<std::string> RecordedDirectories(const std::string& file) {
    // Row 0 is the scanned root under its full path and the rows after it hold bare names, so the
    // tree of the fixture gives { root_, "docs" }.
    const CatalogViews views = ReadCatalogViews(file);
    std::vector<std::string> names;
    for (int32_t d = 0; d < views.dirs.GetSize(); ++d) {
        names.push_back(Props().name(views.dirs[d]).GetString());
    }
    return names;
}

// Polls for at most 40 x 25 ms, one second, which leaves room for the half second a name needs to
// settle. qWait keeps the event loop running; without it the timer could not fire. When no timer
// is running it returns at once. The ASSERT leaves this helper but not the calling test, which
// goes on after the failure.
void WaitForLookup(ScanDialog& dialog) {
    for (int i = 0; i < 40 && dialog.NameTimerRunning(); ++i) QTest::qWait(25);
    ASSERT_FALSE(dialog.NameTimerRunning());
}

class ScanDialogTest : public ::testing::Test {
  protected:
    // Builds a tree of two directories, the root and "docs", with one file in each. The tests name
    // catalogs both as "Old.rvc" and below directory_.Path(), so they rely on the temporary
    // directory being the current one. The beep count is not a member of the fixture and has to
    // start from zero for each test.
    void SetUp() override {
        root_ = (directory_.Path() / "tree").string();
        fs::create_directories(directory_.Path() / "tree" / "docs");
        std::ofstream(directory_.Path() / "tree" / "a.txt") << "alpha";
        std::ofstream(directory_.Path() / "tree" / "docs" / "b.txt") << "beta";
        ResetBeepCount();
    }
    // A catalog "Old.rvc" of the tree, written as a scan writes it.
    void WriteOldCatalog() {
        // Writes the file without going through a dialog, so host_ records nothing and a test can
        // still expect its lists to be empty.
        ReplaceCatalog("Old.rvc", ScanTree(root_, nullptr), ReadVolumeInfo(root_));
    }
    std::string Status(ScanDialog& dialog) { return dialog.StatusLine().Text(); }

    test::ScopedTempDirectory directory_;
    // Absolute and without a trailing slash. The expected strings are compared with it exactly,
    // and the tests append "/docs" to it.
    std::string root_;
    RecordingHost host_;
};

TEST_F(ScanDialogTest, ANewNameAndARootAddANewCatalog) {
    ScanDialog dialog(&host_, "", false);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Catalog Scan Disk");
    EXPECT_EQ(Status(dialog), "(please enter name of catalog)");
    EXPECT_FALSE(dialog.AddButton().isEnabled());
    EXPECT_TRUE(dialog.BrowseButton().isDefault());

    // The name field refuses what no catalog name may hold.
    QTest::keyClicks(&dialog.NameEdit(), "Pho.tos");
    // Of the seven keys the full stop alone is refused, with one beep; the letters after it are
    // still accepted.
    EXPECT_EQ(dialog.NameEdit().Text(), "Photos");
    EXPECT_EQ(BeepCount(), 1);
    // A paste is refused as a whole and not filtered down to the characters that would fit: the
    // field keeps "Photos" and the count rises by one, from 1 to 2.
    QApplication::clipboard()->setText("my photos");
    dialog.NameEdit().paste();
    EXPECT_EQ(dialog.NameEdit().Text(), "Photos");
    EXPECT_EQ(BeepCount(), 2);
    EXPECT_EQ(Status(dialog), "");

    // Add waits until the name has settled, and needs a root.
    QTest::keyClicks(&dialog.RootEdit(), root_.c_str());
    // Typing the root takes less time than the name needs to settle, so the lookup is still
    // pending here. Name and root are both given, yet Add has to stay disabled, because nobody
    // knows yet whether the catalog exists.
    EXPECT_TRUE(dialog.NameTimerRunning());
    EXPECT_FALSE(dialog.AddButton().isEnabled());
    WaitForLookup(dialog);
    EXPECT_FALSE(dialog.CatalogExists());
    EXPECT_TRUE(dialog.AddButton().isEnabled());
    EXPECT_TRUE(dialog.AddButton().isDefault());
    EXPECT_FALSE(dialog.UpdateButton().isEnabled());
    EXPECT_FALSE(dialog.RemoveButton().isEnabled());

    // The click returns when the scan is over, so the results can be checked straight after it.
    // The dialog then treats "Photos" as an existing catalog: Update takes the place of Add and OK
    // becomes the default.
    QTest::mouseClick(&dialog.AddButton(), Qt::LeftButton);
    ASSERT_TRUE(fs::exists(directory_.Path() / "Photos.rvc"));
    EXPECT_THAT(RecordedDirectories("Photos.rvc"), ElementsAre(root_, "docs"));
    // The status sums the scan up.
    EXPECT_THAT(Status(dialog), StartsWith("Scanned 2 directories, "));
    EXPECT_THAT(Status(dialog), EndsWith("; 0 unreadable"));
    EXPECT_TRUE(dialog.CatalogExists());
    EXPECT_EQ(dialog.RecordedRoot(), root_);
    EXPECT_FALSE(dialog.AddButton().isEnabled());
    EXPECT_TRUE(dialog.UpdateButton().isEnabled());
    EXPECT_TRUE(dialog.OkButton().isDefault());
    EXPECT_EQ(dialog.BrowseButton().text(), "&Browse...");
    // The host is asked to release the file even when the catalog is new.
    EXPECT_THAT(host_.released, ElementsAre("Photos.rvc"));
    // Nothing but the catalog is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory_.Path()), fs::directory_iterator()),
              2);
}

TEST_F(ScanDialogTest, AnExistingCatalogShowsItsLastChangeAndRoot) {
    WriteOldCatalog();
    // The preset name is looked up at once, as DOS find-first would.
    ScanDialog dialog(&host_, "old", false);
    dialog.show();
    // The lookup ignores case and the field takes over the spelling of the file, so "old" becomes
    // "Old".
    EXPECT_EQ(dialog.NameEdit().Text(), "Old");
    EXPECT_THAT(Status(dialog), StartsWith("Last change:  "));
    EXPECT_EQ(dialog.RootEdit().text().toStdString(), root_);
    EXPECT_TRUE(dialog.UpdateButton().isEnabled());
    EXPECT_TRUE(dialog.RemoveButton().isEnabled());
    EXPECT_FALSE(dialog.AddButton().isEnabled());
    EXPECT_TRUE(dialog.OkButton().isDefault());

    // Another root turns Update into Change; the recorded one turns it back.
    QTest::keyClicks(&dialog.RootEdit(), "/docs");
    EXPECT_EQ(dialog.UpdateButton().text(), "&Change");
    EXPECT_TRUE(dialog.BrowseButton().isDefault());
    // Five backspaces take away the five characters of "/docs", which leaves the recorded root
    // again.
    for (int i = 0; i < 5; ++i) QTest::keyClick(&dialog.RootEdit(), Qt::Key_Backspace);
    EXPECT_EQ(dialog.UpdateButton().text(), "&Update");

    // Typing the name again shows the catalog half a second later.
    dialog.NameEdit().clear();
    QTest::keyClicks(&dialog.NameEdit(), "OLD");
    // The earlier "Last change" text and the enabled Update button belong to a name that has been
    // cleared, so both must be gone while the new name is still settling.
    EXPECT_EQ(Status(dialog), "");
    EXPECT_FALSE(dialog.UpdateButton().isEnabled());
    WaitForLookup(dialog);
    EXPECT_EQ(dialog.NameEdit().Text(), "Old");
    EXPECT_THAT(Status(dialog), StartsWith("Last change:  "));
    EXPECT_TRUE(dialog.UpdateButton().isEnabled());

    // Change scans the new root into the same file.
    dialog.RootEdit().setText(QString::fromStdString(root_ + "/docs"));
    EXPECT_EQ(dialog.UpdateButton().text(), "&Change");
    QTest::mouseClick(&dialog.UpdateButton(), Qt::LeftButton);
    // "docs" has no subdirectories, so the catalog shrinks to a single row, the new root with its
    // full path. That root is now the recorded one, which is why the button reads Update again.
    EXPECT_THAT(RecordedDirectories("Old.rvc"), ElementsAre(root_ + "/docs"));
    EXPECT_EQ(dialog.UpdateButton().text(), "&Update");
}

TEST_F(ScanDialogTest, TheRootIsNormalisedWhenTheFieldIsLeftAndChosenByBrowse) {
    ScanDialog dialog(&host_, "", false);
    dialog.show();
    // Keyboard focus moves between fields in an active window. Without this step the loop below
    // might never make the root field lose focus, and nothing would be normalised.
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // A relative path is completed from the current directory, and "." and ".." are resolved:
    // root_ + "/./docs/../" comes out as root_.
    const struct {
        std::string typed;
        std::string shown;
    } cases[] = {
        {"tree/docs/", root_ + "/docs"},
        {root_ + "/./docs/../", root_},
        {"nowhere/", "nowhere/"},  // not a directory: kept as typed
    };
    for (const auto& c : cases) {
        // The root field must hold the focus first, so that moving to the name field really leaves
        // it; that is the moment the text is normalised.
        dialog.RootEdit().setFocus();
        dialog.RootEdit().setText(QString::fromStdString(c.typed));
        dialog.NameEdit().setFocus();
        EXPECT_EQ(dialog.RootEdit().text().toStdString(), c.shown) << c.typed;
    }

    ScopedModalScript script;
    // The answers are used up in the order they are queued: the first Browse picks a directory,
    // the second gets the empty string, which stands for a cancelled choice and must leave the
    // field alone.
    script.AnswerDirectory(root_ + "/docs");
    script.AnswerDirectory("");
    QTest::mouseClick(&dialog.BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.RootEdit().text().toStdString(), root_ + "/docs");
    QTest::mouseClick(&dialog.BrowseButton(), Qt::LeftButton);  // cancelled
    EXPECT_EQ(dialog.RootEdit().text().toStdString(), root_ + "/docs");
    ASSERT_EQ(script.Requests().size(), 2u);
    EXPECT_EQ(script.Requests()[0].caption, "Select root directory");
    EXPECT_EQ(script.Requests()[1].text, root_ + "/docs");  // starts where the root is
}

TEST_F(ScanDialogTest, RemoveDeletesTheCatalogOnlyWhenTheQuestionIsAnsweredYes) {
    WriteOldCatalog();
    ScopedModalScript script;
    ScanDialog dialog(&host_, "Old", false);
    dialog.show();
    // The answer has to be queued before the click, since the question is asked and answered while
    // the click is being handled.
    script.AnswerYesNo(false);
    QTest::mouseClick(&dialog.RemoveButton(), Qt::LeftButton);
    EXPECT_TRUE(fs::exists("Old.rvc"));
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].kind, ModalRequest::Kind::kYesNo);
    EXPECT_EQ(script.Requests()[0].text,
              "Do you want to permanently delete the catalog named 'Old' ?");
    // Answering No must not reach the host either: the catalog stays in use as before.
    EXPECT_TRUE(host_.released.empty());

    script.AnswerYesNo(true);
    QTest::mouseClick(&dialog.RemoveButton(), Qt::LeftButton);
    EXPECT_FALSE(fs::exists("Old.rvc"));
    EXPECT_THAT(host_.released, ElementsAre("Old.rvc"));
    EXPECT_FALSE(dialog.RemoveButton().isEnabled());
    // The name remains in the field after the removal, so the dialog may have to look it up once
    // more before it can offer Add.
    WaitForLookup(dialog);
    // The name is free again: with the root still given, Add is offered.
    EXPECT_TRUE(dialog.AddButton().isEnabled());
}

TEST_F(ScanDialogTest, AMessageShowsControlCharactersOfAPathEscaped) {
    WriteOldCatalog();
    ScopedModalScript script;
    ScanDialog dialog(&host_, "Old", false);
    dialog.show();
    // The path holds an escape character and a line feed, both of which would act on a terminal or
    // break the message if they were shown raw.
    dialog.RootEdit().setText(QString::fromStdString(root_ + "/gone\x1b[2J\n"));
    QTest::mouseClick(&dialog.UpdateButton(), Qt::LeftButton);
    ASSERT_EQ(script.Requests().size(), 1u);
    const std::string& text = script.Requests()[0].text;
    EXPECT_THAT(text, StartsWith("The disk was not scanned: "));
    // The doubled backslashes make this the visible text \x1b and \n, not the characters
    // themselves. The check after it makes sure that no raw escape character is left anywhere in
    // the message.
    EXPECT_THAT(text, HasSubstr("/gone\\x1b[2J\\n"));
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_TRUE(fs::exists("Old.rvc"));
}

TEST_F(ScanDialogTest, StoppingAScanKeepsTheOldCatalogWhicheverWayItIsStopped) {
    WriteOldCatalog();
    const std::string before = ReadFile("Old.rvc");
    // Gives the scan something new to record. Without it a completed scan might write much the
    // same catalog, and the comparison with `before` would prove little.
    std::ofstream(directory_.Path() / "tree" / "new.txt") << "new";
    enum class Way { kAbort, kEscape, kClose };
    // The three rounds share one catalog. Each must leave it untouched, or the next would start
    // from another state and fail as well.
    for (const Way way : {Way::kAbort, Way::kEscape, Way::kClose}) {
        ScanDialog dialog(&host_, "Old", false);
        dialog.show();
        // Remains false if the callback never runs or runs outside the scan. The check after the
        // click therefore also proves that the expectations inside the callback were tested during
        // a scan.
        bool seenDuringScan = false;
        // Runs from the scan's first pump of the events.
        QTimer::singleShot(0, &dialog, [&] {
            seenDuringScan = dialog.Scanning();
            EXPECT_EQ(dialog.BrowseButton().text(), "Abort");
            EXPECT_TRUE(dialog.BrowseButton().isDefault());
            EXPECT_FALSE(dialog.OkButton().isEnabled());
            EXPECT_FALSE(dialog.UpdateButton().isEnabled());
            EXPECT_TRUE(dialog.NameEdit().isReadOnly());
            switch (way) {
                case Way::kAbort:
                    QTest::mouseClick(&dialog.BrowseButton(), Qt::LeftButton);
                    break;
                case Way::kEscape:
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                    break;
                case Way::kClose:
                    dialog.close();
                    break;
            }
        });
        // The scan runs inside this click and handles events as it goes, which lets the zero timer
        // fire in the middle of it. The locals captured by reference are still alive, because the
        // click does not return before the scan has ended.
        QTest::mouseClick(&dialog.UpdateButton(), Qt::LeftButton);
        EXPECT_TRUE(seenDuringScan);
        EXPECT_FALSE(dialog.Scanning());
        EXPECT_TRUE(dialog.isVisible());  // stopping the scan does not close the dialog
        EXPECT_EQ(ReadFile("Old.rvc"), before);
        // The status goes back to the old catalog's date and shows no summary of the part that was
        // scanned.
        EXPECT_THAT(Status(dialog), StartsWith("Last change:  "));
        EXPECT_TRUE(dialog.OkButton().isEnabled());
        EXPECT_EQ(dialog.BrowseButton().text(), "&Browse...");
    }
    // The host is not asked to release the catalog when a scan is stopped, in any of the three
    // ways.
    EXPECT_TRUE(host_.released.empty());
}

TEST_F(ScanDialogTest, RescanShowsTheUpperPartScansAndClosesByItself) {
    WriteOldCatalog();
    fs::create_directory(directory_.Path() / "tree" / "more");
    bool checked = false;
    // Has to be set up before RunScanDialog, which blocks until the dialog is closed.
    test::WhenModal<ScanDialog>([&](ScanDialog& dialog) {
        checked = true;
        EXPECT_EQ(dialog.windowTitle(), "Re-scanning disk...");
        // The window ends where the OK button begins, so the button row lies below its visible
        // part.
        EXPECT_EQ(dialog.height(), dialog.OkButton().geometry().top());
        EXPECT_EQ(dialog.RootEdit().text().toStdString(), root_);
    });
    // Nothing in the callback presses a button, so the call returns only if the dialog closes by
    // itself after the scan.
    EXPECT_EQ(RunScanDialog(nullptr, &host_, "Old", true), "Old");
    EXPECT_TRUE(checked);
    EXPECT_THAT(RecordedDirectories("Old.rvc"), ElementsAre(root_, "docs", "more"));
    EXPECT_THAT(host_.selected, ElementsAre("Old"));
}

TEST_F(ScanDialogTest, AScanOfNothingNeverReplacesACatalogAndSaysWhy) {
    WriteOldCatalog();
    const std::string before = ReadFile("Old.rvc");
    // The catalog still records this root, but there is no directory left to scan.
    fs::remove_all(root_);
    ScopedModalScript script;
    RunScanDialog(nullptr, &host_, "Old", true);
    EXPECT_EQ(ReadFile("Old.rvc"), before);
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].kind, ModalRequest::Kind::kMessage);
    EXPECT_THAT(script.Requests()[0].text, HasSubstr(root_));
    EXPECT_THAT(script.Requests()[0].text, HasSubstr("Old.rvc was kept"));

    // The same for Update from the dialog's own button.
    ScanDialog dialog(&host_, "Old", false);
    dialog.show();
    QTest::mouseClick(&dialog.UpdateButton(), Qt::LeftButton);
    EXPECT_EQ(ReadFile("Old.rvc"), before);
    // The script collects requests for the whole test: one from the rescan and one from this
    // Update.
    EXPECT_EQ(script.Requests().size(), 2u);
    // Both attempts were refused before the host was asked to let go of the file.
    EXPECT_TRUE(host_.released.empty());
}

TEST_F(ScanDialogTest, UpdateChecksACatalogThatAnotherProgramReplacedSinceTheLookup) {
    WriteOldCatalog();
    ScopedModalScript script;
    ScanDialog dialog(&host_, "Old", false);
    dialog.show();
    // The dialog has now read the first version of the catalog; the replacement that follows
    // happens behind its back.
    ASSERT_TRUE(dialog.CatalogExists());
    // Now a catalog of the whole volume mounted at the root, which is no
    // mount point: what the dialog read before must not decide.
    View info = ReadVolumeInfo(root_);
    static const StringProperty s("s");
    s(info[0]).SetString(root_);
    ReplaceCatalog("Old.rvc", ScanTree(root_, nullptr), info);
    // Read after the replacement, because the other program's version is the one that has to
    // survive.
    const std::string before = ReadFile("Old.rvc");
    QTest::mouseClick(&dialog.UpdateButton(), Qt::LeftButton);
    EXPECT_EQ(ReadFile("Old.rvc"), before);
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_THAT(script.Requests()[0].text, HasSubstr("no longer a mount point"));
}

TEST_F(ScanDialogTest, AddOfANewCatalogScansARootThatIsNotThere) {
    // Nothing is replaced, so nothing is refused: the catalog holds the root alone.
    const std::string missing = (directory_.Path() / "gone").string();
    ScopedModalScript script;
    ScanDialog dialog(&host_, "Gone", false);
    dialog.show();
    QTest::keyClicks(&dialog.RootEdit(), missing.c_str());
    WaitForLookup(dialog);
    ASSERT_TRUE(dialog.AddButton().isEnabled());
    QTest::mouseClick(&dialog.AddButton(), Qt::LeftButton);
    // No message appears, unlike in an update of an existing catalog whose root has gone, where
    // there is something to lose.
    EXPECT_TRUE(script.Requests().empty());
    ASSERT_TRUE(fs::exists(directory_.Path() / "Gone.rvc"));
    EXPECT_THAT(RecordedDirectories("Gone.rvc"), ElementsAre(missing));
}

TEST_F(ScanDialogTest, AddThroughTheModalDialogSelectsTheNewCatalogAfterwards) {
    // The callback plays the user while RunScanDialog blocks below. It has to wait for the lookup
    // before clicking, since Add is disabled until the name has settled, and it has to click OK,
    // since this mode does not close by itself.
    test::WhenModal<ScanDialog>([&](ScanDialog& dialog) {
        QTest::keyClicks(&dialog.NameEdit(), "Fresh");
        dialog.RootEdit().setText(QString::fromStdString(root_));
        WaitForLookup(dialog);
        QTest::mouseClick(&dialog.AddButton(), Qt::LeftButton);
        QTest::mouseClick(&dialog.OkButton(), Qt::LeftButton);
    });
    EXPECT_EQ(RunScanDialog(nullptr, &host_, "", false), "Fresh");
    EXPECT_TRUE(fs::exists("Fresh.rvc"));
    // The host is told once, with the name the dialog returned and without the extension.
    EXPECT_THAT(host_.selected, ElementsAre("Fresh"));
}

TEST_F(ScanDialogTest, AddNeverReplacesACatalogThatAppearedAfterTheLookup) {
    ScopedModalScript script;
    ScanDialog dialog(&host_, "", false);
    dialog.show();
    QTest::keyClicks(&dialog.NameEdit(), "Late");
    dialog.RootEdit().setText(QString::fromStdString(root_));
    WaitForLookup(dialog);
    // Appears after the lookup found the name free, and in other letter case, so a check for the
    // exact name "Late.rvc" would miss it. It covers "docs" while the dialog's root is the whole
    // tree, so its rows tell which of the two scans the file holds.
    ReplaceCatalog("LATE.rvc", ScanTree(root_ + "/docs", nullptr), ReadVolumeInfo(root_));
    QTest::mouseClick(&dialog.AddButton(), Qt::LeftButton);
    EXPECT_THAT(RecordedDirectories("LATE.rvc"), ElementsAre(root_ + "/docs"));
    EXPECT_FALSE(fs::exists("Late.rvc"));
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_THAT(script.Requests()[0].text, HasSubstr("exists already"));
    // After the refusal the dialog has taken in what it found: the field shows the file's spelling
    // and Update is offered for it.
    EXPECT_EQ(dialog.NameEdit().Text(), "LATE");
    EXPECT_TRUE(dialog.UpdateButton().isEnabled());
}

TEST_F(ScanDialogTest, ACatalogWrittenOnWindowsIsFoundAndKeptWhenItsDriveIsNotHere) {
    fs::copy_file(fs::path(RAVLIN_TESTDATA_DIR) / "engine" / "DISK1.rvc", "DISK1.rvc");
    const std::string before = ReadFile("DISK1.rvc");
    ScopedModalScript script;
    ScanDialog dialog(&host_, "disk1", false);
    dialog.show();
    EXPECT_EQ(dialog.NameEdit().Text(), "DISK1");
    // The recorded root is shown as it stands in the catalog, although it is no directory here.
    // Update is still offered; the refusal comes when the scan is tried.
    EXPECT_EQ(dialog.RootEdit().text().toStdString(), "C:");
    ASSERT_TRUE(dialog.UpdateButton().isEnabled());
    QTest::mouseClick(&dialog.UpdateButton(), Qt::LeftButton);
    EXPECT_EQ(ReadFile("DISK1.rvc"), before);
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_THAT(script.Requests()[0].text, HasSubstr("DISK1.rvc was kept"));

    // A damaged catalog is still listed, so it can be scanned again or
    // removed; the status line says it cannot be read.
    std::ofstream("Bad.rvc", std::ios::binary) << std::string("JL\x1a\x80\xff\xff\x00\x00", 8);
    // This dialog is never shown: the preset name is looked up during construction, so the state
    // can be checked at once.
    ScanDialog damaged(&host_, "Bad", false);
    EXPECT_TRUE(damaged.CatalogExists());
    EXPECT_THAT(Status(damaged), HasSubstr("cannot be read"));
}

// From the main window: F5 re-scans the selected catalog and shows what the
// new scan found; Scan Disk adds a catalog that the window then lists and
// selects.
TEST_F(ScanDialogTest, TheMainWindowShowsWhatItsScansWrote) {
    WriteOldCatalog();
    ScopedModalScript script;
    MainWindow window(false);
    window.Start();
    window.SelectCatalog(0);
    window.ShowSelectedCatalog();
    // The root and "docs". The count rises to 3 once the rescan has recorded "more".
    ASSERT_EQ(window.OpenCatalogDirs().GetSize(), 2);

    fs::create_directory(directory_.Path() / "tree" / "more");
    window.RunCommand(kCommandRescan);
    EXPECT_THAT(RecordedDirectories("Old.rvc"), ElementsAre(root_, "docs", "more"));
    // The rescan replaced the file that the window had open, so the window must have opened it
    // again to show three directories under the same name.
    EXPECT_EQ(window.OpenCatalogName(), "Old.rvc");
    EXPECT_EQ(window.OpenCatalogDirs().GetSize(), 3);

    test::WhenModal<ScanDialog>([&](ScanDialog& dialog) {
        // Scan Disk starts with the selected catalog preset. The name has to be cleared first, or
        // the typed letters would be added to "Old".
        EXPECT_EQ(dialog.CatalogName(), "Old");
        dialog.NameEdit().clear();
        QTest::keyClicks(&dialog.NameEdit(), "Second");
        dialog.RootEdit().setText(QString::fromStdString(root_ + "/docs"));
        WaitForLookup(dialog);
        QTest::mouseClick(&dialog.AddButton(), Qt::LeftButton);
        QTest::mouseClick(&dialog.OkButton(), Qt::LeftButton);
    });
    window.RunCommand(kCommandScanDisk);
    ASSERT_EQ(window.CatalogList().Count(), 2);
    // The list shows file names, so the new entry has the extension that was not typed in the
    // dialog.
    EXPECT_EQ(window.CatalogList().Text(window.CatalogList().CurSel()), "Second.rvc");
    EXPECT_EQ(window.OpenCatalogName(), "Second.rvc");
    EXPECT_TRUE(script.Requests().empty());
}

TEST_F(ScanDialogTest, TheStatusLineShowsAPathAtMostEveryQuarterSecond) {
    ScanDialog dialog(&host_, "", false);
    dialog.show();
    // Calls the progress callback directly, without a scan, so that the test controls the time
    // between two reports.
    dialog.Report("/first/", {});
    EXPECT_EQ(Status(dialog), "/first/");
    // Comes well within the quarter second after the first report, so it is dropped and the first
    // path stays.
    dialog.Report("/second/", {});
    EXPECT_EQ(Status(dialog), "/first/");
    // Just over the 250 ms, so the next report is shown again.
    QTest::qWait(260);
    dialog.Report("/third/\n", {});
    EXPECT_EQ(Status(dialog), "/third/\\n");  // one line, whatever the name holds
}

TEST(ScanSummaryTest, CountsTimeAndUnreadable) {
    // Puts the default settings in place, so that the thousands separators expected below do not
    // depend on what was set before.
    SetIntlSettings(IntlSettings{});
    // The counts are directories, files, bytes and unreadable entries. One takes the singular,
    // while zero takes the plural. Short times keep one decimal, so 0.04 gives "0.0 s"; 12.3 is
    // shown in whole seconds as "12 s"; 125.6 is rounded to 126 first and then split into "2 min 6
    // s".
    const struct {
        ScanCounts counts;
        double seconds;
        const char* summary;
    } cases[] = {
        {{1, 1, 1, 0}, 0.04, "Scanned 1 directory, 1 file, 1 byte in 0.0 s; 0 unreadable"},
        {{60000, 1000000, 123456789012, 3},
         12.3,
         "Scanned 60,000 directories, 1,000,000 files, 123,456,789,012 bytes in 12 s; "
         "3 unreadable"},
        {{2, 0, 0, 1}, 125.6, "Scanned 2 directories, 0 files, 0 bytes in 2 min 6 s; 1 unreadable"},
    };
    for (const auto& c : cases) EXPECT_EQ(ScanSummary(c.counts, c.seconds), c.summary);
}

}  // namespace
}  // namespace ravlin
