/*
 * Drives the name field and the Find dialog as a user would, with key clicks, pastes and the
 * dialog's own accept and reject. The field is judged by the text it keeps and by the count of
 * beeps, which is reset before each check. The dialog is judged by the FindCriteria that outlives
 * it: one dialog fills it, and a second one, built on the same object, must show it again.
 */
#include "scan/window/find_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include "platform/qt/feedback.h"
#include "scan/window/filtered_edit.h"

namespace ravlin {
namespace {

TEST(FilteredEdit, RefusesWhatNoNameHoldsTypedOrPasted) {
    struct Case {
        bool wildcards;
        const char* typed;
        const char* kept;
        int beeps;
    } cases[] = {
        {false, "Disk-1_(a)", "Disk-1_(a)", 0},
        {false, "a.b c\\d", "abcd", 3},
        {true, "*.t? x", "*.t? x", 0},
        {true, "a/b", "ab", 1},
    };
    for (const Case& c : cases) {
        FilteredEdit edit(c.wildcards);
        edit.show();
        ResetBeepCount();
        // Keys arrive one at a time and each is checked alone, so "a.b c\d" loses its dot, blank
        // and backslash with three beeps and keeps the letters.
        QTest::keyClicks(&edit, QString::fromUtf8(c.typed));
        EXPECT_EQ(edit.text().toStdString(), c.kept) << c.typed;
        EXPECT_EQ(BeepCount(), c.beeps) << c.typed;
    }
    FilteredEdit edit(false);
    edit.show();
    QTest::keyClicks(&edit, "ok");
    ResetBeepCount();
    QApplication::clipboard()->setText("x/../y");
    edit.paste();
    // A paste is one change: a single refused character drops all of it, the x and y included,
    // with one beep and not one for each bad sign.
    EXPECT_EQ(edit.text(), "ok");
    EXPECT_EQ(BeepCount(), 1);
    // Letters beyond ASCII are name letters too.
    QApplication::clipboard()->setText(QString::fromUtf8("Caf\u00e9"));
    edit.paste();
    EXPECT_EQ(edit.text(), QString::fromUtf8("okCaf\u00e9"));
    EXPECT_EQ(BeepCount(), 1);
}

TEST(FindDialog, FindNextTakesTheTextsAndCancelKeepsTheOldOnes) {
    FindCriteria criteria;
    {
        FindDialog dialog(criteria, "DISK1");
        EXPECT_EQ(dialog.OnlyThisCatalog().text(), "&Only search in 'DISK1'");
        EXPECT_EQ(dialog.NameEdit().maxLength(), 15);
        EXPECT_EQ(dialog.BetweenEdit().maxLength(), 6);
        // Called from code, setText passes no filter, but accept() reads the fields themselves and
        // so picks up these texts.
        dialog.NameEdit().setText("read");
        dialog.BetweenEdit().setText("970101");
        dialog.AtMostEdit().setText("2");
        dialog.OnlyThisCatalog().setChecked(true);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(criteria.currentCatalog, "DISK1");
    EXPECT_TRUE(criteria.nameActive);
    // A name without wildcards is searched for anywhere in a file name, so it is put in capitals
    // between two stars.
    EXPECT_EQ(criteria.pattern, "*READ*");
    EXPECT_TRUE(criteria.dateActive);
    EXPECT_TRUE(criteria.sizeActive);
    // Sizes are entered in thousands, and the upper limit takes in the whole last thousand: 2 *
    // 1000 + 999.
    EXPECT_EQ(criteria.sizeHigh, 2999);
    EXPECT_TRUE(criteria.onlyThisCatalog);
    {
        // Reopened with what was entered; Cancel changes nothing.
        FindDialog dialog(criteria, "A&B");
        EXPECT_EQ(dialog.NameEdit().text(), "read");
        EXPECT_EQ(dialog.AtMostEdit().text(), "2");
        EXPECT_EQ(dialog.OnlyThisCatalog().text(), "&Only search in 'A&&B'");
        dialog.NameEdit().setText("other");
        dialog.reject();
    }
    EXPECT_EQ(criteria.nameText, "read");
    EXPECT_EQ(criteria.pattern, "*READ*");
}

}  // namespace
}  // namespace ravlin
