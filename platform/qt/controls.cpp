/*
 * Implements the window's small controls on top of Qt widgets, actions and timers. StaticText
 * keeps the text as given and derives what the label shows from it whenever the text, buddy,
 * eliding or width changes, while ClickableTextsCue watches the container's mouse events and
 * switches the underline of those texts. MenuBar ties Qt actions to command numbers: menu choices,
 * keys and Trigger end in one command hook, and the marks are kept apart from Qt's own checked
 * state. OneShotTimer and WaitCursor wrap a timer and the application's cursor stack.
 */
#include "platform/qt/controls.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QShortcut>

namespace ravlin {
namespace {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Splits "F4;Ctrl+F" into two sequences, ignoring empty parts and spaces around a key.
// PortableText reads the key names the same way in every user language.
QList<QKeySequence> ParseKeys(std::string_view keys) {
    QList<QKeySequence> sequences;
    for (const QString& key : FromUtf8(keys).split(';', Qt::SkipEmptyParts)) {
        sequences.append(QKeySequence::fromString(key.trimmed(), QKeySequence::PortableText));
    }
    return sequences;
}

}  // namespace

// --------------------------------------------------------------- StaticText

StaticText::StaticText(std::string_view text, QWidget* parent, bool mnemonics, Align align)
    : QLabel(parent), mnemonics_(mnemonics) {
    // Keeps QLabel from guessing that a text with angle brackets is rich text.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAlignment((align == Align::kRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    // Clicks go through to the window, which sorts on the file headers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    SetText(text);
}

void StaticText::SetBuddy(QWidget* buddy) {
    setBuddy(buddy);
    // Show strips the "&" as long as there is no buddy, so the text has to be built again once one
    // is set.
    SetText(text_);
}

void StaticText::SetText(std::string_view text) {
    text_ = std::string(text);
    Show();
}

void StaticText::SetElided(bool on) {
    elided_ = on;
    Show();
}

void StaticText::SetHovered(bool on) {
    if (on == hovered_) return;
    hovered_ = on;
    QFont shown = font();
    shown.setUnderline(on);
    setFont(shown);
}

void StaticText::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Cutting depends on the width alone, so a change of height needs no new text.
    if (elided_ && event->size().width() != event->oldSize().width()) Show();
}

// Starts from text_ each time and not from the label's current text; a text that was cut can
// therefore come back whole when the control grows.
void StaticText::Show() {
    QString shown = FromUtf8(text_);
    // QLabel shows a mnemonic only for a label with a buddy; a plain text
    // without one must not show its "&" either.
    if (mnemonics_ && !buddy()) {
        QString plain;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            // The character after "&" is copied unseen, so "&Save && Exit" becomes "Save & Exit".
            // A lone "&" at the very end stays.
            if (shown[i] == '&' && i + 1 < shown.size()) ++i;
            plain += shown[i];
        }
        shown = plain;
    }
    if (elided_) {
        const QFontMetrics metrics = fontMetrics();
        const int room = contentsRect().width();
        if (metrics.horizontalAdvance(shown) > room) {
            // The longest start that fits before the "...", never half of a
            // character made of two UTF-16 units.
            const QString mark = QStringLiteral("...");
            // Shortens from the end until the text and the dots fit. In a room too narrow even for
            // the dots, keep reaches 0 and the dots stand alone.
            qsizetype keep = shown.size();
            while (keep > 0 && metrics.horizontalAdvance(shown.left(keep) + mark) > room) {
                --keep;
                // If the first unit cut off is a low surrogate, its high half would be left at the
                // end; one more step drops the pair.
                if (keep > 0 && shown[keep].isLowSurrogate()) --keep;
            }
            setToolTip(shown);
            shown = shown.left(keep) + mark;
        } else {
            setToolTip(QString());
        }
    }
    QLabel::setText(shown);
}

// -------------------------------------------------------- ClickableTextsCue

ClickableTextsCue::ClickableTextsCue(QWidget& container, std::vector<StaticText*> texts)
    : QObject(&container), container_(container), texts_(std::move(texts)) {
    // Without tracking, Qt sends move events only while a button is held down.
    container_.setMouseTracking(true);
    container_.installEventFilter(this);
}

bool ClickableTextsCue::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &container_) {
        if (event->type() == QEvent::MouseMove) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            StaticText* under = nullptr;
            for (StaticText* text : texts_) {
                // Geometry is relative to a widget's parent, so the texts must be direct children
                // of the container for the position to match. Where texts overlap, the last in the
                // list wins.
                if (text->isVisible() && text->geometry().contains(at)) under = text;
            }
            // Moving onto a spot without a text passes null, which clears the cue.
            Hover(under);
        } else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide) {
            // After leaving or hiding no move event arrives to clear the cue, so it is done here.
            Hover(nullptr);
        }
    }
    // The events are only observed; the base class returns false, and the container still handles
    // them.
    return QObject::eventFilter(watched, event);
}

void ClickableTextsCue::Hover(StaticText* text) {
    if (text == hovered_) return;
    if (hovered_) hovered_->SetHovered(false);
    hovered_ = text;
    if (hovered_) {
        hovered_->SetHovered(true);
        container_.setCursor(Qt::PointingHandCursor);
    } else {
        container_.unsetCursor();
    }
}

// ------------------------------------------------------------------ MenuBar

MenuBar::MenuBar(QWidget* parent) : QMenuBar(parent) {}

QMenu* MenuBar::AddMenu(std::string_view title, QMenu* parent) {
    if (parent) return parent->addMenu(FromUtf8(title));
    return addMenu(FromUtf8(title));
}

// The command number is the key in actions_ and marks_, so it should be unique: adding a second
// item with the same number makes later lookups find that one.
QAction* MenuBar::AddItem(QMenu* menu, std::string_view text, int command, std::string_view keys,
                          Mark mark) {
    QAction* action = menu->addAction(FromUtf8(text));
    action->setData(command);
    if (!keys.empty()) {
        action->setShortcuts(ParseKeys(keys));
        // The keys work wherever the focus is inside the window.
        action->setShortcutContext(Qt::WindowShortcut);
    }
    if (mark != Mark::kNone) {
        action->setCheckable(true);
        marks_[command] = false;
        if (mark == Mark::kRadio) {
            // Qt draws a radio mark only for an exclusive group; the radio
            // items of one menu share one that also allows no mark at all.
            QActionGroup*& group = radioGroups_[menu];
            if (!group) {
                // The menu owns the group, which is then deleted along with it.
                group = new QActionGroup(menu);
                group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
            }
            group->addAction(action);
        }
    }
    actions_[command] = action;
    connect(action, &QAction::triggered, this, [this, command] {
        // The marks follow the window's state, never a click by themselves:
        // put back what Qt changed (in a radio group, more than one item).
        for (auto& [id, on] : marks_) {
            // setChecked does not emit triggered, so restoring the marks does not run this handler
            // again. It happens before the hook, which thus sees the old marks and can set new
            // ones with SetMark.
            if (QAction* marked = Action(id)) marked->setChecked(on);
        }
        if (onCommand_) onCommand_(command);
    });
    // Keep the window's shortcuts working while the menu bar is hidden or
    // the window has no menu bar of its own.
    if (parentWidget() && !keys.empty()) parentWidget()->addAction(action);
    return action;
}

void MenuBar::AddSeparator(QMenu* menu) {
    menu->addSeparator();
}

// These commands get no entry in actions_, so SetMark, ItemText and Trigger do not find them. The
// shortcut belongs to the owner, and the connection ends with whichever of the two objects goes
// first.
void MenuBar::AddAccelerator(QWidget& owner, std::string_view key, int command) {
    for (const QKeySequence& sequence : ParseKeys(key)) {
        auto* shortcut = new QShortcut(sequence, &owner);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, command] {
            if (onCommand_) onCommand_(command);
        });
    }
}

QAction* MenuBar::Action(int command) const {
    auto found = actions_.find(command);
    return found == actions_.end() ? nullptr : found->second;
}

void MenuBar::SetMark(int command, bool on) {
    QAction* action = Action(command);
    if (!action || !action->isCheckable()) return;
    // Recorded as well as shown, because the triggered handler restores the marks from here. Items
    // added without a mark were turned away above and get no entry.
    marks_[command] = on;
    action->setChecked(on);
}

bool MenuBar::MarkOn(int command) const {
    QAction* action = Action(command);
    return action && action->isChecked();
}

std::string MenuBar::ItemText(int command) const {
    QAction* action = Action(command);
    return action ? action->text().toStdString() : std::string();
}

void MenuBar::Trigger(int command) {
    // Goes through the action's triggered signal, so the marks are restored and the hook is called
    // just as for a click.
    if (QAction* action = Action(command)) action->trigger();
}

// ------------------------------------------------------------- OneShotTimer

OneShotTimer::OneShotTimer() {
    timer_.setSingleShot(true);
    // The connection lives in timer_, a member, so it cannot outlast the object that the lambda
    // points to.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (hook_) hook_();
    });
}

// Starting again while running replaces the hook and restarts the time; the earlier hook is not
// called.
void OneShotTimer::Start(int milliseconds, std::function<void()> hook) {
    hook_ = std::move(hook);
    timer_.start(milliseconds);
}

void OneShotTimer::Stop() {
    timer_.stop();
}

// --------------------------------------------------------------- WaitCursor

WaitCursor::WaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
WaitCursor::~WaitCursor() {
    QApplication::restoreOverrideCursor();
}

}  // namespace ravlin
