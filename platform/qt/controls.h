// The small controls of the desktop window besides the list boxes: a static
// text (which can be cut with "..." to its width), the cue that makes texts
// whose clicks the window takes look clickable, a menu bar whose items carry
// command numbers and marks, a one-shot timer, and the wait cursor.
//
// Texts are UTF-8. User-interface thread only.
#pragma once

#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;

namespace ravlin {

// A one-line text. A text with a mnemonic ("&Catalog") underlines that
// letter and, once a buddy is set, moves the focus to the buddy on Alt and
// the letter; without mnemonics the text shows exactly as given.
class StaticText : public QLabel {
    Q_OBJECT

  public:
    enum class Align { kLeft, kRight };
    explicit StaticText(std::string_view text, QWidget* parent = nullptr, bool mnemonics = true,
                        Align align = Align::kLeft);

    void SetText(std::string_view text);
    // The control that Alt and the mnemonic letter move the focus to.
    void SetBuddy(QWidget* buddy);
    // The text as set, with its "&".
    std::string Text() const { return text_; }

    // A text wider than the control is cut at a character boundary and ends
    // in "..."; the whole text is then the control's tooltip.
    void SetElided(bool on);
    // What the control shows now (cut or whole, without mnemonics).
    std::string ShownText() const { return QLabel::text().toStdString(); }

    // The cue of a text that takes clicks while the pointer is over it
    // (underlined).
    void SetHovered(bool on);
    bool Hovered() const { return hovered_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Show();

    std::string text_;
    bool mnemonics_;
    bool elided_ = false;
    bool hovered_ = false;
};

// Makes static texts whose clicks the container takes (the sorting headers)
// look clickable: while the pointer is over a visible one, that text is
// underlined and the pointer is a pointing hand. The texts let the mouse
// through, so the container follows the pointer (mouse tracking is
// switched on for it).
class ClickableTextsCue : public QObject {
    Q_OBJECT

  public:
    ClickableTextsCue(QWidget& container, std::vector<StaticText*> texts);
    // The text under the pointer, or none.
    StaticText* Hovered() const { return hovered_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Hover(StaticText* text);

    QWidget& container_;
    std::vector<StaticText*> texts_;
    StaticText* hovered_ = nullptr;
};

// The window's menu. Items are identified by their command number; a
// triggered item (by the menu or by one of its keys) calls the command hook.
class MenuBar : public QMenuBar {
    Q_OBJECT

  public:
    enum class Mark { kNone, kCheck, kRadio };

    explicit MenuBar(QWidget* parent = nullptr);

    // A top-level menu or a submenu of one ("&File", "Sort &Files").
    QMenu* AddMenu(std::string_view title, QMenu* parent = nullptr);
    // An item; text may show a key after a tab ("&Scan Disk...\tF4"). keys are
    // the item's accelerators, as "F4", "Ctrl+F", "Shift+F3" separated by
    // ";" (empty: none). mark says how the item shows SetMark.
    QAction* AddItem(QMenu* menu, std::string_view text, int command, std::string_view keys = {},
                     Mark mark = Mark::kNone);
    void AddSeparator(QMenu* menu);
    // A key that runs a command without a menu item of its own (added to
    // the owner window so it works wherever the focus is).
    void AddAccelerator(QWidget& owner, std::string_view key, int command);

    // The check or radio mark of an item.
    void SetMark(int command, bool on);
    bool MarkOn(int command) const;
    // The item's text as given (with "&" and the key after a tab).
    std::string ItemText(int command) const;

    void SetOnCommand(std::function<void(int command)> hook) { onCommand_ = std::move(hook); }
    // Runs a command as if its item had been chosen.
    void Trigger(int command);

  private:
    QAction* Action(int command) const;

    std::map<int, QAction*> actions_;
    std::map<QMenu*, QActionGroup*> radioGroups_;
    std::map<int, bool> marks_;  // the marks as the window set them
    std::function<void(int)> onCommand_;
};

// Calls its hook once, a given time after Start, unless stopped first.
class OneShotTimer {
  public:
    OneShotTimer();
    void Start(int milliseconds, std::function<void()> hook);
    void Stop();
    bool Running() const { return timer_.isActive(); }

  private:
    QTimer timer_;
    std::function<void()> hook_;
};

// Shows the wait cursor for its lifetime (nested ones stack).
class WaitCursor {
  public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace ravlin
