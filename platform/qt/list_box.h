// An owner-drawn list box for the desktop window: items that hold a text or
// a value, one selected item, redraw switched off while filling, exact and
// prefix search of the texts, and hooks for the window's drawing, keys
// (Enter among them), tooltips, context menus and notifications.
//
// The list keeps one small entry per item (a text and a 32-bit value) in its
// own model; nothing is a widget per item and only visible items are drawn,
// so lists of 100,000 items stay cheap. Each visible item is painted by the
// window's draw hook through an ItemCanvas. Changing the selection from code
// never calls the selection hook; only the user's clicks and keys do.
// User-interface thread only.
#pragma once

#include <QAbstractItemDelegate>
#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace ravlin {

// One item being painted. The colours start as the normal ones for its state
// (highlighted only when it is selected in the list that has the keyboard
// focus); the draw hook may change them before it draws.
class ItemCanvas {
  public:
    ItemCanvas(QPainter& painter, const QRect& rect, int32_t index, bool selected, bool hasFocus,
               const QPalette& palette);

    int32_t Index() const { return index_; }
    bool Selected() const { return selected_; }
    // The item is the list's caret and the list has the keyboard focus.
    bool HasFocus() const { return hasFocus_; }

    // A grey background (path items of the directory list): the palette's
    // disabled-text grey, or its mid or dark grey when that reads better,
    // with the text or base colour on it, whichever contrasts more (at
    // least 4.5:1 when the palette allows it).
    void UseInvertedGrey();
    void SetColors(QColor background, QColor text);
    QColor Background() const { return background_; }
    QColor Foreground() const { return text_; }

    // Draws UTF-8 text at the item's left + x + 2 pixels, on the item's top
    // line. With x 0 the whole item is first filled with the background.
    void DrawItemText(std::string_view text, int x);
    // Width in pixels of UTF-8 text in the list's font.
    int TextWidth(std::string_view text) const;
    const QRect& Rect() const { return rect_; }

  private:
    QPainter& painter_;
    QRect rect_;
    int32_t index_;
    bool selected_;
    bool hasFocus_;
    QColor background_;
    QColor text_;
    QColor greys_[3];
    QColor plainText_;
    QColor base_;
};

class ListBox;

// Holds the items; the view asks it only for the item count.
class ListBoxModel : public QAbstractListModel {
    Q_OBJECT

  public:
    explicit ListBoxModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    friend class ListBox;
    struct Item {
        std::string text;
        int32_t value = 0;
    };
    std::vector<Item> items_;
};

// Paints items through the list's draw hook; every item has the list's
// item height.
class ListBoxDelegate : public QAbstractItemDelegate {
    Q_OBJECT

  public:
    explicit ListBoxDelegate(ListBox& list);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    ListBox& list_;
};

class ListBox : public QListView {
    Q_OBJECT

  public:
    enum class Kind {
        kStrings,        // items hold texts, kept in the order they were added
        kSortedStrings,  // items hold texts, kept sorted ignoring letter case
        kValues,         // items hold values only
    };

    explicit ListBox(Kind kind, QWidget* parent = nullptr);
    ~ListBox() override;

    // Contents. Positions are 0-based; -1 means none.
    int32_t Count() const { return static_cast<int32_t>(model_.items_.size()); }
    // Adds a text: at its sorted place in a sorted list, else at the end.
    // Returns its position.
    int32_t AddString(std::string text);
    // Appends an item with a value. Returns its position.
    int32_t AddItem(int32_t value);
    // Inserts an item with a value before position (-1: at the end).
    int32_t InsertItem(int32_t position, int32_t value);
    // Adds every name of a directory listing.
    void AddNames(const std::vector<std::string>& names);
    // Removes every item (and so the selection).
    void ResetContent();
    // The text of an item (empty for an item without one, or out of range).
    const std::string& Text(int32_t position) const;
    // The value of an item (0 out of range).
    int32_t Value(int32_t position) const;

    // Selection (single). SetCurSel(-1) clears it; any other position is
    // selected, made the caret and scrolled into view.
    int32_t CurSel() const { return selected_; }
    void SetCurSel(int32_t position);
    int32_t Caret() const;

    // Search from the item after start (-1: from the first), wrapping round
    // to start, for a text equal to text (ignoring letter case), or one that
    // begins with prefix. Returns the position or -1.
    int32_t FindStringExact(int32_t start, std::string_view text) const;
    int32_t FindString(int32_t start, std::string_view prefix) const;

    // Redraw off: changes collect without any drawing until redraw is
    // switched on again, which lays the list out once.
    void SetRedraw(bool on);
    bool RedrawOn() const { return redraw_; }
    // Marks the whole list for drawing; UpdateNow draws it at once.
    void Invalidate();
    void UpdateNow();

    void SetItemHeight(int pixels);
    int ItemHeight() const { return itemHeight_; }
    // The rectangle of an item in the list's viewport.
    QRect ItemRect(int32_t position) const;

    // Hooks set by the window.
    void SetDrawItem(std::function<void(ItemCanvas&)> draw) { draw_ = std::move(draw); }
    void SetOnSelectionChange(std::function<void()> hook) { onSelectionChange_ = std::move(hook); }
    void SetOnDoubleClick(std::function<void()> hook) { onDoubleClick_ = std::move(hook); }
    void SetOnFocusIn(std::function<void()> hook) { onFocusIn_ = std::move(hook); }
    // Every key press, before the list's own handling: the key as a virtual
    // key code (letters 'A'..'Z', digits '0'..'9', Space 0x20; other keys
    // keep their Qt code).
    void SetOnKey(std::function<void(int key)> hook) { onKey_ = std::move(hook); }
    // A typed character, after the key hook; returning true marks it handled,
    // so the list's own handling does not see the key.
    void SetOnCharacter(std::function<bool(char32_t character)> hook) {
        onCharacter_ = std::move(hook);
    }
    // Enter (Return or the keypad's Enter) in the list: with a hook set the
    // list takes the key, so the window's default button does not see it.
    void SetOnEnter(std::function<void()> hook) { onEnter_ = std::move(hook); }
    // The tooltip of an item (empty: none), asked when the pointer rests on
    // it.
    void SetToolTipText(std::function<std::string(int32_t item)> hook) {
        toolTip_ = std::move(hook);
    }
    // A context menu is asked for (right button, the Menu key, Shift+F10) on
    // an item (-1: below the items), at a position on the screen. A click
    // on an item first selects it, as a left click would.
    void SetOnContextMenu(std::function<void(int32_t item, QPoint globalPosition)> hook) {
        onContextMenu_ = std::move(hook);
    }

    void DrawItem(ItemCanvas& canvas) const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    // The window's key hook does the type-ahead; the view's own is off.
    void keyboardSearch(const QString&) override {}

  private:
    void BeginChange();
    void InsertAt(int32_t position, std::string text, int32_t value);
    void ShowSelection();
    void OnViewSelectionChanged();
    int32_t Find(int32_t start, std::string_view text, bool prefix) const;

    Kind kind_;
    ListBoxModel model_;
    ListBoxDelegate delegate_;
    int itemHeight_;
    bool redraw_ = true;
    bool resetting_ = false;  // a model reset is open while redraw is off
    bool syncing_ = false;    // the selection is being set from code
    int32_t selected_ = -1;
    std::function<void(ItemCanvas&)> draw_;
    std::function<void()> onSelectionChange_;
    std::function<void()> onDoubleClick_;
    std::function<void()> onFocusIn_;
    std::function<void(int)> onKey_;
    std::function<bool(char32_t)> onCharacter_;
    std::function<void()> onEnter_;
    std::function<std::string(int32_t)> toolTip_;
    std::function<void(int32_t, QPoint)> onContextMenu_;
};

}  // namespace ravlin
