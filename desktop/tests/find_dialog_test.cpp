// The name filter, the "Find File Criteria" dialog, and the window's side of
// Find Next / Find Prev, driven through their own controls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QtTest/QTest>
#include <map>

#include "catalog/tests/catalog_builder.h"
#include "desktop/filtered_edit.h"
#include "desktop/find_dialog.h"
#include "desktop/tests/dialog_test_util.h"
#include "desktop/window_find.h"
#include "platform/qt/feedback.h"
#include "platform/qt/modal.h"

namespace ravlin {
namespace {

using test::BuildDirs;
using test::Dos;
using test::WhenModal;

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

// Types text character by character, as key presses carrying the character
// (QTest::keyClicks knows only ASCII).
void Type(QWidget& widget, const char* text) {
    // Each QChar becomes one press and one release. The key code is Key_unknown, so the text in
    // the event is all the widget has to go on. sendEvent delivers at once, so the widget has
    // handled every character when Type returns.
    for (const QChar character : Utf8(text)) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(&widget, &release);
    }
}

TEST(FilteredEditTest, TypedAndPastedTextIsHeldToTheNameRule) {
    struct Case {
        bool wildcards;
        const char* typed;  // typed key by key, or pasted when paste is set
        bool paste;
        const char* result;  // the text afterwards, starting from "ab"
        int beeps;
    };
    // Typing is judged one character at a time, a paste as a whole. Typing "x y\/" keeps x and y
    // and beeps three times, for the blank, the backslash and the slash. Pasting "my photos" holds
    // a single bad blank, yet nothing of it goes in and there is one beep. With wildcards on, the
    // dot, the star, the question mark and the blank are accepted, while the slash and the colon
    // are still refused.
    const Case cases[] = {
        {false, "Disk_1$%'+-@{}~`!#()&", false, "abDisk_1$%'+-@{}~`!#()&", 0},
        {false, "x.y", false, "abxy", 1},
        {false, "x y\\/", false, "abxy", 3},
        {false, "\xC3\xA9t\xC3\xA9", false, "ab\xC3\xA9t\xC3\xA9", 0},  // été
        {false, "my photos", true, "ab", 1},
        {false, "Fotos2024", true, "abFotos2024", 0},
        {false, "a\nb", true, "ab", 1},
        {true, "*.txt ?", false, "ab*.txt ?", 0},
        {true, "a/b:", false, "abab", 2},
        {true, "read*.doc", true, "abread*.doc", 0},
    };
    for (const Case& c : cases) {
        FilteredEdit edit(c.wildcards);
        edit.show();
        edit.setFocus();
        edit.SetText("ab");
        // The cursor goes to the end with nothing selected; otherwise the input could land before
        // "ab" or replace it, and the expected results would not hold.
        edit.end(false);
        // The beep counter is shared by the whole process, so it is cleared after the setup and
        // counts only what the typing or the paste causes.
        ResetBeepCount();
        if (c.paste) {
            QApplication::clipboard()->setText(Utf8(c.typed));
            edit.paste();
        } else {
            Type(edit, c.typed);
        }
        EXPECT_EQ(edit.Text(), c.result) << c.typed;
        EXPECT_EQ(BeepCount(), c.beeps) << c.typed;
    }
}

TEST(FilteredEditTest, ANameSetByTheProgramStaysEditable) {
    // A catalog called "disk.1" exists on disk; its name can still be
    // shortened and added to with accepted characters.
    FilteredEdit edit(false);
    edit.show();
    edit.SetText("disk.1");
    edit.end(false);
    ResetBeepCount();
    // Backspace leaves "disk.", which still holds a dot that could not be typed here. The "2" must
    // be accepted all the same: the rule applies to what is added, not to what the field already
    // holds.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClicks(&edit, "2");
    EXPECT_EQ(edit.Text(), "disk.2");
    EXPECT_EQ(BeepCount(), 0);
}

// Fills in the text fields only. The pattern, the active flags and the date and size limits are
// derived from them by ComputeCriteria, which has to run before such criteria are used for a
// search.
FindCriteria Filled(const char* name, const char* between, const char* andText, const char* atLeast,
                    const char* atMost) {
    FindCriteria criteria;
    criteria.nameText = name;
    criteria.betweenText = between;
    criteria.andText = andText;
    criteria.atLeastText = atLeast;
    criteria.atMostText = atMost;
    return criteria;
}

TEST(FindDialogTest, TheFieldsTypedReachTheCriteriaOnFindNext) {
    FindCriteria criteria;
    // The handler is set up before RunFindDialog, because that call returns only once the dialog
    // has closed; the handler has to do the typing and the closing.
    WhenModal<FindDialog>([](FindDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Find File Criteria");
        EXPECT_EQ(dialog.OnlyThisCatalog().text(), "&Only search in 'DISK1'");
        EXPECT_TRUE(dialog.FindNextButton().isDefault());
        QTest::keyClicks(&dialog.NameEdit(), "read");
        // The seventh character is dropped, so the field holds "970101", which becomes 1 January
        // 1997 as the lower date.
        QTest::keyClicks(&dialog.BetweenEdit(), "9701011");  // six characters at most
        QTest::keyClicks(&dialog.AndEdit(), "971231");
        QTest::keyClicks(&dialog.AtLeastEdit(), "1");
        QTest::keyClicks(&dialog.AtMostEdit(), "1");
        QTest::mouseClick(&dialog.OnlyThisCatalog(), Qt::LeftButton);
        QTest::mouseClick(&dialog.FindNextButton(), Qt::LeftButton);
    });
    ASSERT_TRUE(RunFindDialog(nullptr, criteria, "Disk1"));
    // The catalog was passed as "Disk1"; both the caption and the criteria carry it in capitals.
    EXPECT_EQ(criteria.currentCatalog, "DISK1");
    EXPECT_EQ(criteria.betweenText, "970101");
    EXPECT_TRUE(criteria.onlyThisCatalog);
    EXPECT_TRUE(criteria.nameActive && criteria.dateActive && criteria.sizeActive);
    // A name without wildcards is searched for anywhere in a file name: "read" is put in capitals
    // and set between stars. A name with its own wildcards gets no added stars, as "*.doc" giving
    // "*.DOC" shows in the next test.
    EXPECT_EQ(criteria.pattern, "*READ*");
    EXPECT_EQ(criteria.dateLow, Dos(1997, 1, 1));
    EXPECT_EQ(criteria.dateHigh, Dos(1997, 12, 31));
    // Sizes are entered in thousands of bytes, and the upper limit takes in the whole last
    // thousand. So 1 in both fields means 1000 to 1999, and "at most 5" means 5999.
    EXPECT_EQ(criteria.sizeLow, 1000);
    EXPECT_EQ(criteria.sizeHigh, 1999);
}

TEST(FindDialogTest, ItReopensWithTheLastValuesAndCancelKeepsThem) {
    FindCriteria criteria = Filled("*.doc", "", "", "", "5");
    criteria.onlyThisCatalog = true;
    ComputeCriteria(criteria);
    WhenModal<FindDialog>([](FindDialog& dialog) {
        EXPECT_EQ(dialog.NameEdit().Text(), "*.doc");
        EXPECT_EQ(dialog.AtMostEdit().text(), "5");
        EXPECT_TRUE(dialog.OnlyThisCatalog().isChecked());
        QTest::keyClicks(&dialog.NameEdit(), "x");
        QTest::keyClicks(&dialog.BetweenEdit(), "990101");
        // Escape leaves after the name and a date have been changed in the fields. The checks
        // below show that neither the texts nor the values derived from them reached the criteria.
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    EXPECT_FALSE(RunFindDialog(nullptr, criteria, "other"));
    EXPECT_EQ(criteria.nameText, "*.doc");
    EXPECT_EQ(criteria.betweenText, "");
    EXPECT_EQ(criteria.pattern, "*.DOC");
    EXPECT_FALSE(criteria.dateActive);
    EXPECT_EQ(criteria.sizeHigh, 5999);

    // The name field takes the wildcards, and at most 15 characters.
    WhenModal<FindDialog>([](FindDialog& dialog) {
        dialog.NameEdit().clear();
        ResetBeepCount();
        // The slash is refused with one beep. The nine characters before it and the digits 0 to 5
        // fill the 15 places, and the digits 6 to 9 then beep once each, which makes five.
        QTest::keyClicks(&dialog.NameEdit(), "a.b?c*d e/0123456789");
        EXPECT_EQ(dialog.NameEdit().Text(), "a.b?c*d e012345");
        EXPECT_EQ(BeepCount(), 5);
        // Return in the name field acts as the default button, Find Next, so the dialog is
        // accepted without a click.
        QTest::keyClick(&dialog.NameEdit(), Qt::Key_Return);
    });
    EXPECT_TRUE(RunFindDialog(nullptr, criteria, "other"));
    EXPECT_EQ(criteria.pattern, "A.B?C*D E012345");
}

// The main window as Find sees it: catalogs held in memory, and what the
// window was asked to show.
class TestWindow : public WindowFindHost {
  public:
    explicit TestWindow(QWidget& window) : WindowFindHost(window) {}

    std::map<std::string, CatalogViews> files;
    std::vector<std::string> unreadable;  // catalogs whose opening fails
    std::string focus;
    int shownSelected = 0;
    bool waitCursorWhileShowing = false;

    // The opener keeps a pointer to this window and looks at both containers when it is called, so
    // a test may change them between searches, but the opener must not outlive the window. A path
    // listed in unreadable throws even if files holds it; a path in neither throws
    // std::out_of_range.
    CatalogOpener Opener() {
        return [this](const std::string& path) {
            for (const std::string& bad : unreadable) {
                if (bad == path) throw FileException(FileException::Cause::damaged, -1, path);
            }
            return files.at(path);
        };
    }
    // "catalog:dir:file" or "catalog:dir/" for a directory hit.
    std::string Position() {
        std::string at = CatalogItem(SelectedCatalog()) + ":" + std::to_string(FilesDir());
        // A negative file index means that a directory itself is the hit, so there is no row to
        // look up in the displayed files.
        if (SelectedFile() < 0) return at + "/";
        return at + ":" + Props().name(DisplayedFiles()[SelectedFile()]).GetString();
    }

    void ShowSelectedCatalog() override {
        ++shownSelected;
        StandAt(SelectedCatalog(), files.at(CatalogItem(SelectedCatalog())).dirs);
    }
    void ShowHit(int32_t catalog, const View& dirs, int32_t dir, int32_t file) override {
        // The cursor is sampled while the hit is being shown, since a look after the search could
        // not tell whether it had been set. Each hit overwrites the value of the one before.
        waitCursorWhileShowing = QApplication::overrideCursor() != nullptr;
        FindHost::ShowHit(catalog, dirs, dir, file);
        focus = file >= 0 ? "files" : "dirs";
    }
};

class WindowFindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window_.show();
        host_.SetCatalogs({"A.rvc", "B.rvc", "C.rvc"});
        // For the name "x" each catalog holds exactly one match: the file x1 in A, the directory
        // xdir in B and the file x2 in C. "x2" matches only in C, the last catalog. The expected
        // positions in the tests below rest on this.
        host_.files["A.rvc"].dirs = BuildDirs({{"/a", 0, {{"x1", 5, 0}, {"y", 1, 0}}}});
        host_.files["B.rvc"].dirs = BuildDirs({{"/b", 0, {{"none", 1, 0}}}, {"xdir", 0, {}}});
        host_.files["C.rvc"].dirs = BuildDirs({{"/c", 0, {}}, {"d", 0, {{"x2", 1, 0}}}});
        ResetBeepCount();
    }
    void Start(int32_t catalog) {
        host_.SelectCatalog(catalog);
        host_.ShowSelectedCatalog();
        // Showing the starting catalog raised the count, so it is set back and then counts only
        // what the command under test does.
        host_.shownSelected = 0;
    }

    QWidget window_;
    TestWindow host_{window_};
};

TEST_F(WindowFindTest, FindNextAndPrevStepAcrossCatalogsAndBeepAfterAFullCircle) {
    Start(0);
    FindCriteria criteria = Filled("x", "", "", "", "");
    ComputeCriteria(criteria);
    std::vector<std::string> seen;
    // Three steps visit the three matches and the fourth wraps from C back to A. Wrapping alone is
    // no failure, so no beep is expected for it.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(RunFindNext(host_, criteria, host_.Opener()));
        seen.push_back(host_.Position() + " " + host_.focus);
    }
    EXPECT_THAT(seen, ::testing::ElementsAre("A.rvc:0:x1 files", "B.rvc:1/ dirs",
                                             "C.rvc:1:x2 files", "A.rvc:0:x1 files"));
    EXPECT_TRUE(host_.waitCursorWhileShowing);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_TRUE(RunFindPrev(host_, criteria, host_.Opener()));
    EXPECT_EQ(host_.Position(), "C.rvc:1:x2");
    EXPECT_EQ(BeepCount(), 0);

    // The only match is the one shown: every catalog is visited, then the
    // search beeps and the starting catalog is selected again.
    FindCriteria only = Filled("x2", "", "", "", "");
    ComputeCriteria(only);
    // The search starts from x2 in C and comes round to the same file, which counts as nothing
    // found, although a match is on show.
    EXPECT_FALSE(RunFindNext(host_, only, host_.Opener()));
    EXPECT_EQ(BeepCount(), 1);
    EXPECT_EQ(host_.SelectedCatalog(), 2);
    EXPECT_EQ(host_.Position(), "C.rvc:1:x2");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WindowFindTest, AKeyPressEndsTheSearchAndNoOtherInputActsMeanwhile) {
    Start(0);
    FindCriteria criteria = Filled("x2", "", "", "", "");
    ComputeCriteria(criteria);
    QLineEdit edit(&window_);
    edit.show();
    edit.setFocus();
    // The key is posted, not sent, so it is still in the queue when the search starts. The match
    // lies in the last catalog, which leaves the search catalogs to go through when it meets the
    // key. The event queue takes ownership of the event.
    QApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q"));
    EXPECT_FALSE(RunFindNext(host_, criteria, host_.Opener()));
    EXPECT_EQ(BeepCount(), 1);
    EXPECT_EQ(host_.SelectedCatalog(), 0);
    EXPECT_EQ(edit.text(), "");  // the key went to the search, not to the window
    // Handling the remaining events shows that the key was used up by the search and not merely
    // held back for the edit field.
    test::ProcessEvents();
    EXPECT_EQ(edit.text(), "");

    // Without a key the same search finds the file in the last catalog.
    EXPECT_TRUE(RunFindNext(host_, criteria, host_.Opener()));
    EXPECT_EQ(host_.Position(), "C.rvc:1:x2");
}

TEST_F(WindowFindTest, AnUnreadableCatalogIsPassedOverAndToldAfterTheSearch) {
    ScopedModalScript script;
    Start(0);
    // B holds the second of the three matches, so the second Find Next has to pass over it and
    // reach x2 in C. It still returns true, and the message about B comes in addition to the hit.
    host_.unreadable = {"B.rvc"};
    FindCriteria criteria = Filled("x", "", "", "", "");
    ComputeCriteria(criteria);
    ASSERT_TRUE(RunFindNext(host_, criteria, host_.Opener()));
    ASSERT_TRUE(RunFindNext(host_, criteria, host_.Opener()));
    EXPECT_EQ(host_.Position(), "C.rvc:1:x2");
    ASSERT_EQ(script.Requests().size(), 1u);
    EXPECT_EQ(script.Requests()[0].kind, ModalRequest::Kind::kMessage);
    // The file is named once: the reason names it already.
    EXPECT_EQ(script.Requests()[0].text,
              "This catalog could not be searched:\n\nB.rvc: damaged file");
}

TEST(FindDialogCaption, ALongCatalogNameIsCutWithDotsClearOfTheButtons) {
    FindCriteria criteria;
    criteria.currentCatalog = std::string(60, 'W');
    FindDialog dialog(criteria);
    const QCheckBox& box = dialog.OnlyThisCatalog();
    const std::string caption = box.text().toStdString();
    // rfind with position 0 can match only at the start of the text, so this checks the beginning
    // of the caption; the next check makes sure that the closing quote survives the cut.
    EXPECT_EQ(caption.rfind("&Only search in 'WWW", 0), 0u) << caption;
    EXPECT_EQ(caption.substr(caption.size() - 5), "W...'") << caption;
    // The caption as drawn ends inside the box, left of the buttons.
    const int indicator = box.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &box) +
                          box.style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &box);
    // The ampersand only marks the shortcut letter and is not drawn, so it is removed before the
    // width is measured.
    const int shown =
        box.fontMetrics().horizontalAdvance(QString::fromStdString(caption).remove('&'));
    EXPECT_LE(box.x() + indicator + shown, box.geometry().right());
    EXPECT_LT(box.geometry().right(), dialog.CancelButton().x());
    // A short name stays whole.
    criteria.currentCatalog = "DISK1";
    FindDialog shortName(criteria);
    EXPECT_EQ(shortName.OnlyThisCatalog().text(), "&Only search in 'DISK1'");
}

TEST_F(WindowFindTest, TheFindCommandSelectsTheFirstCatalogAndRunsFindNext) {
    FindCriteria criteria;
    WhenModal<FindDialog>([](FindDialog& dialog) {
        EXPECT_EQ(dialog.OnlyThisCatalog().text(), "&Only search in 'A'");
        QTest::keyClicks(&dialog.NameEdit(), "x");
        QTest::mouseClick(&dialog.FindNextButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(RunFindCommand(host_, criteria, host_.Opener()));
    // Start was not called, so no catalog was selected and the command had to select and show A
    // itself, once.
    EXPECT_EQ(host_.shownSelected, 1);
    EXPECT_EQ(host_.Position(), "A.rvc:0:x1");

    // Cancel searches nothing; an empty catalog list opens no dialog.
    WhenModal<FindDialog>([](FindDialog& dialog) { dialog.CancelButton().click(); });
    // The criteria still hold "x" from the first run, so a search would have moved on to xdir in
    // B. The unchanged position shows that none took place.
    EXPECT_FALSE(RunFindCommand(host_, criteria, host_.Opener()));
    EXPECT_EQ(host_.Position(), "A.rvc:0:x1");
    host_.SetCatalogs({});
    EXPECT_FALSE(RunFindCommand(host_, criteria, host_.Opener()));
}

TEST_F(WindowFindTest, LettersBeyondAsciiTypedInTheDialogFindNamesInAnyCase) {
    // The name in B is in Cyrillic capitals and the dialog gets the same word in small letters, so
    // the match depends on case being ignored beyond ASCII as well.
    host_.files["B.rvc"].dirs = BuildDirs({{"/b", 0, {{"none", 1, 0}}},
                                           {"xdir",
                                            0,
                                            {{"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92"
                                              "\xD0\x95\xD0\xA2.jpg",
                                              1, 0}}}});  // ПРИВЕТ.jpg
    FindCriteria criteria;
    WhenModal<FindDialog>([](FindDialog& dialog) {
        Type(dialog.NameEdit(), "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");  // привет
        QTest::mouseClick(&dialog.FindNextButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(RunFindCommand(host_, criteria, host_.Opener()));
    EXPECT_EQ(host_.Position(), "B.rvc:1:\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2.jpg");
    // No beep means that the name field accepted every Cyrillic letter and that the search, going
    // on from A, found its match in B.
    EXPECT_EQ(BeepCount(), 0);
}

}  // namespace
}  // namespace ravlin
