/*
 * Tests the Qt controls, beeps, file launching, scripted dialogs, event pumps, layout units and
 * signal handling. Several of these keep state for the whole process, such as the beep count, the
 * launch handler and the quit request, so the tests that touch it put it back for those that
 * follow. Tests with keys or timers need a running event loop, which QTest's waits or the pumps
 * provide.
 */
#include "platform/qt/controls.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <csignal>

#include "platform/qt/feedback.h"
#include "platform/qt/metrics.h"
#include "platform/qt/modal.h"
#include "platform/qt/pump.h"
#include "platform/qt/termination.h"
#include "text/tests/temp_dir.h"

namespace ravlin {
namespace {

TEST(Fonts, TheMachineHasRealFonts) {
    // Without fonts the offscreen platform draws every letter as the same box.
    const QFontMetrics metrics(QApplication::font());
    // In a real proportional font W is wider than i; with identical boxes both widths would be
    // equal.
    EXPECT_GT(metrics.horizontalAdvance("WWWW"), metrics.horizontalAdvance("iiii"));
}

TEST(StaticText, MnemonicsShowOnlyWithABuddy) {
    QWidget window;
    StaticText label("&Catalog", &window);
    // text() is what the label shows, Text() what it was given: the marker is hidden until there
    // is a buddy for the key to lead to.
    EXPECT_EQ(label.text(), "Catalog");
    EXPECT_EQ(label.Text(), "&Catalog");
    QWidget target(&window);
    label.SetBuddy(&target);
    EXPECT_EQ(label.text(), "&Catalog");
    // With mnemonics off, an ampersand is plain text, as names and paths need.
    StaticText status("Fish & Chips", &window, /*mnemonics=*/false);
    EXPECT_EQ(status.text(), "Fish & Chips");
    status.SetText("/media/a&b/");
    EXPECT_EQ(status.Text(), "/media/a&b/");
}

TEST(MenuBar, MarksFollowTheWindowNotTheClicks) {
    QWidget window;
    MenuBar bar(&window);
    QMenu* file = bar.AddMenu("&File");
    QMenu* sort = bar.AddMenu("Sort &Files", file);
    bar.AddItem(sort, "by &Name", 32788, {}, MenuBar::Mark::kRadio);
    bar.AddItem(sort, "by &Size", 32789, {}, MenuBar::Mark::kRadio);
    bar.AddItem(sort, "&Reverse", 32791, {}, MenuBar::Mark::kCheck);
    std::vector<int> commands;
    bar.SetOnCommand([&](int command) { commands.push_back(command); });

    bar.SetMark(32788, true);
    // Triggering only reports the command. The marks stay as SetMark left them, so "by Name" is
    // still on although "by Size" was chosen.
    bar.Trigger(32789);
    bar.Trigger(32791);
    EXPECT_EQ(commands, (std::vector<int>{32789, 32791}));
    EXPECT_TRUE(bar.MarkOn(32788));
    EXPECT_FALSE(bar.MarkOn(32789));
    EXPECT_FALSE(bar.MarkOn(32791));

    // The test plays the window's part here: it takes the old radio mark off itself and sets the
    // new one.
    bar.SetMark(32788, false);
    bar.SetMark(32789, true);
    bar.SetMark(32791, true);
    EXPECT_FALSE(bar.MarkOn(32788));
    EXPECT_TRUE(bar.MarkOn(32789));
    EXPECT_TRUE(bar.MarkOn(32791));
    EXPECT_EQ(bar.ItemText(32789), "by &Size");
    // No item has command 1, and the answer is an empty text.
    EXPECT_EQ(bar.ItemText(1), "");
}

TEST(MenuBar, KeysRunTheirCommands) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    MenuBar bar(&window);
    layout->setMenuBar(&bar);
    QWidget* focus = new QWidget(&window);
    focus->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(focus);
    QMenu* search = bar.AddMenu("&Search");
    // The key list, not the text after the tab, decides the keys: two of them, separated by a
    // semicolon, lead to the same command.
    bar.AddItem(search, "Find &Prev\tSHIFT+F3", 32780, "Shift+F3;F2");
    bar.AddItem(search, "Find &Next\tF3", 32779, "F3");
    bar.AddAccelerator(window, "Ctrl+F", 32785);
    std::vector<int> commands;
    bar.SetOnCommand([&](int command) { commands.push_back(command); });
    window.show();
    QApplication::setActiveWindow(&window);
    // Shortcuts act only in the active window, so the keys must wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    focus->setFocus();

    QTest::keyClick(focus, Qt::Key_F3);
    QTest::keyClick(focus, Qt::Key_F3, Qt::ShiftModifier);
    QTest::keyClick(focus, Qt::Key_F2);
    QTest::keyClick(focus, Qt::Key_F, Qt::ControlModifier);
    // Shift+F3 and F2 both give 32780, hence the repeated number; Ctrl+F works with no menu item
    // behind it.
    EXPECT_EQ(commands, (std::vector<int>{32779, 32780, 32780, 32785}));
}

TEST(OneShotTimer, FiresOnceUnlessStopped) {
    OneShotTimer timer;
    int fired = 0;
    timer.Start(5, [&] { ++fired; });
    EXPECT_TRUE(timer.Running());
    // Far longer than the 5 ms asked for, so a timer that repeated would have pushed the count
    // past 1.
    QTest::qWait(60);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.Running());

    timer.Start(20, [&] { ++fired; });
    // Stopped before the loop runs again, so the second callback has no chance to fire and the
    // count stays at 1.
    timer.Stop();
    QTest::qWait(60);
    EXPECT_EQ(fired, 1);
}

TEST(Feedback, BeepsAreCounted) {
    // Earlier tests may have beeped, and the count is shared.
    ResetBeepCount();
    MessageBeep();
    MessageBeep();
    EXPECT_EQ(BeepCount(), 2);
    ResetBeepCount();
    EXPECT_EQ(BeepCount(), 0);
}

TEST(Feedback, LaunchingNeedsAnExistingFileAndAnAbsolutePath) {
    std::vector<std::string> opened;
    SetLaunchHandler([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    const test::TempDir temp;
    const std::string dir = temp.Path();
    // A leading dash and spaces make the name look like an option and arguments to a command line.
    const std::string file = dir + "/-n read me.txt";
    std::FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fclose(out);

    // None of these three reaches the handler, which the count of two opened paths below confirms.
    EXPECT_FALSE(LaunchFile(dir + "/missing.txt"));
    EXPECT_FALSE(LaunchFile("C:\\DOS\\EDIT.COM"));
    EXPECT_FALSE(LaunchFile(""));
    EXPECT_TRUE(LaunchFile(file));
    const QString before = QDir::currentPath();
    // The relative name can be found only from inside the directory; the old one is restored right
    // after the call.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir)));
    EXPECT_TRUE(LaunchFile("-n read me.txt"));
    QDir::setCurrent(before);
    // A relative name reaches the opener as an absolute path, so it can never
    // be taken for an option.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], file);
    EXPECT_EQ(opened[1].front(), '/');
    EXPECT_NE(opened[1].find("/-n read me.txt"), std::string::npos);

    // The handler refers to the local list, so it must be gone before the test returns.
    SetLaunchHandler(nullptr);
}

TEST(Modal, ScriptedAnswersAreTakenInOrderAndRecorded) {
    ScopedModalScript script;
    script.AnswerYesNo(true);
    script.AnswerSaveFile("/tmp/out.txt");
    script.AnswerDirectory("/media/usb0");
    EXPECT_TRUE(AskYesNo(nullptr, "Delete it?", "Ravlin"));
    EXPECT_FALSE(AskYesNo(nullptr, "And again?", "Ravlin"));  // none left: No
    ShowMessage(nullptr, "The catalog is damaged", "Ravlin", MessageKind::kError);
    EXPECT_EQ(ChooseSaveFile(nullptr, "Export", "DISK1.txt", "Text files (*.txt)", "txt"),
              "/tmp/out.txt");
    EXPECT_EQ(ChooseSaveFile(nullptr, "Export", "", "", "txt"), "");  // cancelled
    EXPECT_EQ(ChooseDirectory(nullptr, "Select root directory", "/"), "/media/usb0");
    const auto& asked = script.Requests();
    // Two questions, one message, two save dialogs and one directory: requests answered with No or
    // cancel are recorded as well, which puts the first save dialog at index 3.
    ASSERT_EQ(asked.size(), 6u);
    EXPECT_EQ(asked[0].kind, ModalRequest::Kind::kYesNo);
    EXPECT_EQ(asked[0].text, "Delete it?");
    EXPECT_EQ(asked[2].kind, ModalRequest::Kind::kMessage);
    EXPECT_EQ(asked[2].text, "The catalog is damaged");
    EXPECT_EQ(asked[3].text, "DISK1.txt");
    EXPECT_EQ(asked[5].caption, "Select root directory");
}

// Counts the input that gets past the event filters to a widget.
class KeyRecorder : public QWidget {
  public:
    int keys = 0;
    int clicks = 0;

  protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

TEST(Pump, FindsPumpSwallowsInputAndNotesAKey) {
    KeyRecorder target;
    target.show();
    bool timerRan = false;
    // A zero timer shows that events other than input still run while input is swallowed.
    QTimer::singleShot(0, [&] { timerRan = true; });
    QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, {}, "a"));
    QCoreApplication::postEvent(
        &target, new QMouseEvent(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1),
                                 Qt::LeftButton, Qt::LeftButton, {}));
    EXPECT_TRUE(PumpWithoutInput());
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(target.keys, 0);
    EXPECT_EQ(target.clicks, 0);
    // The swallowed input is gone for good.
    EXPECT_TRUE(PumpMessages());
    EXPECT_EQ(target.keys, 0);
    // The earlier key was discarded, not put off, so there is no key left to report.
    EXPECT_FALSE(PumpWithoutInput());

    // The same kind of event now arrives, which shows the swallowing filter was removed after its
    // call.
    QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, {}, "b"));
    EXPECT_TRUE(PumpMessages());
    EXPECT_EQ(target.keys, 1);
}

TEST(Metrics, DialogUnitsAndScaledPixels) {
    const DialogUnits units(6, 13);
    EXPECT_EQ(units.X(4), 6);
    // Four horizontal units make one character width: 322 * 6 / 4 = 483.
    EXPECT_EQ(units.X(322), 483);
    EXPECT_EQ(units.Y(8), 13);
    EXPECT_EQ(units.Y(241), 392);  // 391.6 rounds up
    // Halves round up: 7 * 6 / 4 = 10.5 gives 11, and 169 * 6 / 4 = 253.5 gives 254. The width is
    // scaled by itself, since the difference of the scaled edges, 264 - 11, would be 253.
    EXPECT_EQ(units.Rect(7, 17, 169, 80), QRect(11, 28, 254, 130));
    // The design cell scaled to a 14-pixel font is 10.5 x 22.75 pixels: kept
    // exact, the far edge of the layout lands where it should (a cell
    // rounded to 11 pixels would put unit 322 at 886).
    const DialogUnits scaled(6 * 14, 8, 13 * 14, 8);
    // 322 * 10.5 / 4 = 845.25 and 241 * 22.75 / 8 = 685.3, both rounded only at the end.
    EXPECT_EQ(scaled.X(322), 845);
    EXPECT_EQ(scaled.Y(241), 685);
    EXPECT_EQ(scaled.AverageCharWidth(), 11);
    // The scale is the font height over 8, rounded to nearest: 85 * 13 / 8 = 138.1 gives 138, and
    // 65 * 13 / 8 = 105.6 gives 106.
    struct Case {
        int pixels, fontHeight, scaled;
    } cases[] = {{72, 8, 72}, {85, 8, 85}, {72, 16, 144}, {85, 13, 138}, {65, 13, 106}, {0, 13, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ScalePixels(c.pixels, c.fontHeight), c.scaled)
            << c.pixels << " at " << c.fontHeight;
    }
    const DialogUnits fromFont = DialogUnits::FromFont(QApplication::font());
    EXPECT_GT(fromFont.AverageCharWidth(), 2);
    EXPECT_EQ(fromFont.CharHeight(), QFontMetrics(QApplication::font()).height());
}

}  // namespace
}  // namespace ravlin

namespace ravlin {
namespace {

TEST(Termination, ASignalEndsInOrderOnTheInterfaceThread) {
    int ended = 0;
    {
        // The inner block ends the watcher before the quit request is reset, so the old handlers
        // are back by then.
        TerminationWatcher watcher([&] { ++ended; });
        ASSERT_EQ(raise(SIGTERM), 0);
        EXPECT_EQ(ended, 0);  // not from inside the signal handler
        // Waits in steps of 10 ms, at most 50 of them, and stops as soon as the hook has run.
        for (int i = 0; i < 50 && ended == 0; ++i) QTest::qWait(10);
        EXPECT_EQ(ended, 1);
        EXPECT_TRUE(QuitRequested());
        EXPECT_FALSE(PumpMessages());
    }
    // The request outlives the watcher; left set, it would make later pumps return false.
    ResetQuitRequest();
    EXPECT_TRUE(PumpMessages());
}

}  // namespace
}  // namespace ravlin
