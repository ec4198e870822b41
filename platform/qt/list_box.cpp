/*
 * Keeps the list's contents and selection on top of a Qt list view. The model holds the items and
 * selected_ is the list's own record of the selection; the view's selection model mirrors it.
 * Changes made from code run with syncing_ set, so the handler for view selection changes ignores
 * them, while a user's change passes through it to the window's hook. With redraw off, the first
 * insertion opens a model reset that stays open until SetRedraw(true) closes it and puts the
 * selection back into the view. For painting, the delegate wraps each row in an ItemCanvas and
 * hands it to the draw hook.
 */
#include "platform/qt/list_box.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "text/ascii.h"

namespace ravlin {
namespace {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The dotted rectangle that marks the focus item, or the selection of a list
// without the focus.
void DrawFocusRectangle(QPainter& painter, const QRect& rect, QColor color) {
    painter.save();
    QPen pen(color, 1, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws one pixel beyond the rectangle's width and height, so the rectangle is
    // shrunk by one to keep the frame inside the item.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

}  // namespace

// ---------------------------------------------------------------- ItemCanvas

ItemCanvas::ItemCanvas(QPainter& painter, const QRect& rect, int32_t index, bool selected,
                       bool hasFocus, const QPalette& palette)
    : painter_(painter),
      rect_(rect),
      index_(index),
      selected_(selected),
      hasFocus_(hasFocus),
      greys_{palette.color(QPalette::Disabled, QPalette::Text), palette.color(QPalette::Mid),
             palette.color(QPalette::Dark)},
      plainText_(palette.color(QPalette::Active, QPalette::Text)),
      base_(palette.color(QPalette::Active, QPalette::Base)) {
    if (selected && hasFocus) {
        background_ = palette.color(QPalette::Active, QPalette::Highlight);
        text_ = palette.color(QPalette::Active, QPalette::HighlightedText);
    } else {
        background_ = palette.color(QPalette::Active, QPalette::Base);
        text_ = palette.color(QPalette::Active, QPalette::Text);
    }
}

namespace {

// The relative luminance of a colour and the contrast ratio of two, as the
// common accessibility guidelines define them (1:1 to 21:1).
double Luminance(const QColor& color) {
    // Undoes the sRGB gamma of a channel in 0 to 1, so that black comes to 0 and white to 1.
    auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    // The 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21. The order of
    // the two colours does not matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

void ItemCanvas::UseInvertedGrey() {
    // A grey background marks the items above; the text on it is whichever
    // of the list's text and base colours reads better, and a grey on which
    // neither reaches 4.5:1 gives way to the next of the palette's greys.
    constexpr double kReadable = 4.5;
    QColor background = greys_[0];
    QColor text = text_;
    for (const QColor& grey : greys_) {
        // For example, the grey 128,128,128 has a luminance of about 0.216: black text on it
        // reaches 5.3 and white text 3.9, so black is taken.
        const QColor better =
            Contrast(grey, plainText_) >= Contrast(grey, base_) ? plainText_ : base_;
        // The first grey replaces the starting pair whatever its contrast, since text_ was not
        // chosen to be read on it.
        if (grey == greys_[0] || Contrast(grey, better) > Contrast(background, text)) {
            background = grey;
            text = better;
        }
        if (Contrast(background, text) >= kReadable) break;
    }
    SetColors(background, text);
}

void ItemCanvas::SetColors(QColor background, QColor text) {
    background_ = background;
    text_ = text;
}

void ItemCanvas::DrawItemText(std::string_view text, int x) {
    // The fill covers the whole item, so a hook that draws several columns must draw the one at x
    // 0 first, or it wipes out the others.
    if (x == 0) painter_.fillRect(rect_, background_);
    painter_.setPen(text_);
    const QFontMetrics metrics = painter_.fontMetrics();
    // drawText takes the baseline, so the ascent is added to put the top of the text at the top of
    // the item.
    painter_.drawText(QPoint(rect_.left() + x + 2, rect_.top() + metrics.ascent()), FromUtf8(text));
}

int ItemCanvas::TextWidth(std::string_view text) const {
    return painter_.fontMetrics().horizontalAdvance(FromUtf8(text));
}

// ---------------------------------------------------------- model, delegate

int ListBoxModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant ListBoxModel::data(const QModelIndex& index, int role) const {
    // The delegate paints from the list itself; the accessible text is the
    // only thing a view may ask for.
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return QString::fromUtf8(items_[static_cast<size_t>(index.row())].text);
}

// The list is both parent and owner by value. This works because members are destroyed before the
// QObject base deletes its children, and the delegate leaves the child list by then.
ListBoxDelegate::ListBoxDelegate(ListBox& list) : QAbstractItemDelegate(&list), list_(list) {}

void ListBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // The state comes from the list and not from option, so what is painted agrees with CurSel()
    // and Caret().
    const bool selected = index.row() == list_.CurSel();
    const bool hasFocus = list_.hasFocus() && index.row() == list_.Caret();
    painter->save();
    painter->setFont(list_.font());
    ItemCanvas canvas(*painter, option.rect, index.row(), selected, hasFocus, list_.palette());
    list_.DrawItem(canvas);
    // An item drawer that drew nothing still leaves a clean background.
    if (hasFocus || selected) DrawFocusRectangle(*painter, option.rect, canvas.Foreground());
    painter->restore();
}

QSize ListBoxDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(1, list_.ItemHeight());
}

// ------------------------------------------------------------------ ListBox

ListBox::ListBox(Kind kind, QWidget* parent)
    : QListView(parent), kind_(kind), delegate_(*this), itemHeight_(fontMetrics().height()) {
    setModel(&model_);
    setItemDelegate(&delegate_);
    // Lets the view measure one item for all, which keeps layout cheap in long lists. It holds
    // because sizeHint gives each row the same height.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideNone);
    setFocusPolicy(Qt::StrongFocus);
    // This must follow setModel, which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { OnViewSelectionChanged(); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
        if (onDoubleClick_) onDoubleClick_();
    });
}

ListBox::~ListBox() {
    // The delegate and model are members: detach them before the view goes.
    setItemDelegate(nullptr);
}

// Opens one reset for a whole run of insertions while redraw is off. It must be called before
// items_ changes, as Qt requires. With redraw on it does nothing, and InsertAt announces the row
// itself.
void ListBox::BeginChange() {
    if (!redraw_ && !resetting_) {
        resetting_ = true;
        model_.beginResetModel();
    }
}

// The position must lie in 0 to Count(); the callers see to that.
void ListBox::InsertAt(int32_t position, std::string text, int32_t value) {
    BeginChange();
    if (!resetting_) model_.beginInsertRows(QModelIndex(), position, position);
    model_.items_.insert(model_.items_.begin() + position, {std::move(text), value});
    // Keeps the same item selected: with 3 selected, an insertion at 1 makes it 4 and one at 5
    // leaves it. No selection (-1) is below any position and stays.
    if (selected_ >= position) ++selected_;
    if (!resetting_) {
        syncing_ = true;
        model_.endInsertRows();
        syncing_ = false;
    }
}

int32_t ListBox::AddString(std::string text) {
    int32_t position = Count();
    if (kind_ == Kind::kSortedStrings) {
        auto& items = model_.items_;
        // The upper bound places a text after those equal to it: "PEAR" added to "apple", "Pear"
        // goes to position 2.
        auto at = std::upper_bound(items.begin(), items.end(), text,
                                   [](const std::string& key, const ListBoxModel::Item& item) {
                                       return CompareNoCase(key, item.text) < 0;
                                   });
        position = static_cast<int32_t>(at - items.begin());
    }
    InsertAt(position, std::move(text), 0);
    return position;
}

int32_t ListBox::AddItem(int32_t value) {
    const int32_t position = Count();
    InsertAt(position, std::string(), value);
    return position;
}

int32_t ListBox::InsertItem(int32_t position, int32_t value) {
    if (position < 0 || position > Count()) position = Count();
    InsertAt(position, std::string(), value);
    return position;
}

void ListBox::AddNames(const std::vector<std::string>& names) {
    // Many names at once: lay the list out once at the end.
    const bool wasOn = redraw_;
    // If the caller has already switched redraw off, it stays off, and the caller's own
    // SetRedraw(true) does the layout.
    if (wasOn) SetRedraw(false);
    for (const std::string& name : names) AddString(name);
    if (wasOn) SetRedraw(true);
}

void ListBox::ResetContent() {
    // A reset already open covers the clearing too and must not be closed here; otherwise this
    // call opens and closes its own.
    const bool open = resetting_;
    if (!open) model_.beginResetModel();
    model_.items_.clear();
    selected_ = -1;
    if (!open) {
        syncing_ = true;
        model_.endResetModel();
        syncing_ = false;
    }
}

const std::string& ListBox::Text(int32_t position) const {
    // Static, so the returned reference outlives the call. A reference to a real item's text lasts
    // only until the items change.
    static const std::string kNone;
    if (position < 0 || position >= Count()) return kNone;
    return model_.items_[static_cast<size_t>(position)].text;
}

int32_t ListBox::Value(int32_t position) const {
    if (position < 0 || position >= Count()) return 0;
    return model_.items_[static_cast<size_t>(position)].value;
}

void ListBox::SetCurSel(int32_t position) {
    selected_ = (position >= 0 && position < Count()) ? position : -1;
    // With redraw off only the number is kept; SetRedraw(true) shows it later.
    if (redraw_) ShowSelection();
}

int32_t ListBox::Caret() const {
    // While a reset is open the view's current index may belong to the old rows, so the recorded
    // selection stands in for it.
    if (!redraw_) return selected_;
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void ListBox::ShowSelection() {
    syncing_ = true;
    if (selected_ < 0) {
        // This leaves the view's current index alone, so Caret() can still name an item while
        // CurSel() is -1.
        selectionModel()->clearSelection();
    } else {
        const QModelIndex index = model_.index(selected_);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        scrollTo(index);
    }
    syncing_ = false;
    viewport()->update();
}

void ListBox::OnViewSelectionChanged() {
    if (syncing_) return;
    const QModelIndexList chosen = selectionModel()->selectedIndexes();
    const int32_t now = chosen.isEmpty() ? -1 : chosen.first().row();
    // The hook is called only when the selected row differs from the recorded one.
    if (now == selected_) return;
    selected_ = now;
    viewport()->update();
    if (onSelectionChange_) onSelectionChange_();
}

int32_t ListBox::Find(int32_t start, std::string_view text, bool prefix) const {
    const int32_t count = Count();
    if (count == 0) return -1;
    if (start < -1 || start >= count) start = -1;
    for (int32_t step = 1; step <= count; ++step) {
        // With 5 items and start 3 the order is 4, 0, 1, 2, 3, so start itself is tried last. With
        // start -1 it is 0 to 4.
        const int32_t i = (start + step) % count;
        const std::string& item = model_.items_[static_cast<size_t>(i)].text;
        std::string_view compared = item;
        if (prefix) {
            // A shorter item cannot begin with the prefix. An empty prefix matches the first item
            // tried.
            if (item.size() < text.size()) continue;
            compared = compared.substr(0, text.size());
        }
        if (CompareNoCase(compared, text) == 0) return i;
    }
    return -1;
}

int32_t ListBox::FindStringExact(int32_t start, std::string_view text) const {
    return Find(start, text, false);
}

int32_t ListBox::FindString(int32_t start, std::string_view prefix) const {
    return Find(start, prefix, true);
}

void ListBox::SetRedraw(bool on) {
    // Calls do not nest: one switch on ends any number of switches off.
    if (on == redraw_) return;
    redraw_ = on;
    if (!on) {
        setUpdatesEnabled(false);
        return;
    }
    if (resetting_) {
        resetting_ = false;
        syncing_ = true;
        // The reset must end before ShowSelection, which needs the view to know the new rows. The
        // reset drops the view's selection, and ShowSelection restores it from selected_.
        model_.endResetModel();
        syncing_ = false;
    }
    setUpdatesEnabled(true);
    ShowSelection();
}

void ListBox::Invalidate() {
    if (redraw_) viewport()->update();
}

void ListBox::UpdateNow() {
    if (redraw_) viewport()->repaint();
}

void ListBox::SetItemHeight(int pixels) {
    itemHeight_ = std::max(1, pixels);
    // The view caches item sizes; tell it they all changed.
    emit delegate_.sizeHintChanged(QModelIndex());
    doItemsLayout();
}

QRect ListBox::ItemRect(int32_t position) const {
    if (position < 0 || position >= Count()) return {};
    return visualRect(model_.index(position));
}

void ListBox::DrawItem(ItemCanvas& canvas) const {
    if (draw_) {
        draw_(canvas);
    } else {
        canvas.DrawItemText(Text(canvas.Index()), 0);
    }
}

void ListBox::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    // The key hook sees the key even when a later step takes it. After it come Enter, the context
    // menu keys, the character hook and last the view's own handling.
    if (onKey_) onKey_(key);
    if (onEnter_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        onEnter_();
        return;
    }
    // The Menu key and Shift+F10 ask for the context menu of the selected
    // item; taking the key keeps Qt from asking a second time.
    if (onContextMenu_ &&
        (key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier))) {
        event->accept();
        // The corner of the viewport is only a fallback position: contextMenuEvent moves the menu
        // to the selected item, if there is one.
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(0, 0),
                                  viewport()->mapToGlobal(QPoint(0, 0)));
        contextMenuEvent(&request);
        return;
    }
    const QString text = event->text();
    // Keys such as Escape and Backspace also carry a text, but a control character, which isPrint
    // turns away.
    if (onCharacter_ && !text.isEmpty() && text.at(0).isPrint()) {
        const char32_t character = text.toUcs4().value(0);
        if (onCharacter_(character)) {
            event->accept();
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void ListBox::contextMenuEvent(QContextMenuEvent* event) {
    if (!onContextMenu_) {
        QListView::contextMenuEvent(event);
        return;
    }
    event->accept();
    int32_t item = selected_;
    QPoint where = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QModelIndex index = indexAt(event->pos());
        item = index.isValid() ? index.row() : -1;
        if (item >= 0 && item != selected_) {
            // The user's click: the window hears of the new selection.
            SetCurSel(item);
            // SetCurSel reports nothing, so the hook is called here, before the menu hook, which
            // then finds the window aware of the new selection.
            if (onSelectionChange_) onSelectionChange_();
        }
    } else if (item >= 0) {
        // From the keyboard: the menu opens at the selected item.
        where = viewport()->mapToGlobal(ItemRect(item).center());
    }
    onContextMenu_(item, where);
}

bool ListBox::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip && toolTip_) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const std::string text = index.isValid() ? toolTip_(index.row()) : std::string();
        if (text.empty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // Given the item's rectangle, Qt hides the tip once the pointer leaves that item, so
            // the next one can show its own.
            QToolTip::showText(help->globalPos(), FromUtf8(text), viewport(), visualRect(index));
        }
        return true;
    }
    return QListView::viewportEvent(event);
}

void ListBox::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // The highlight and the dotted frame depend on the focus, so the visible items are redrawn
    // when it comes or goes.
    viewport()->update();
    if (onFocusIn_) onFocusIn_();
}

void ListBox::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    viewport()->update();
}

void ListBox::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    // An empty list still shows that it has the focus.
    if (Count() == 0 && hasFocus()) {
        // The delegate draws the frame only for existing items. This painter is opened after the
        // base class has finished its own painting of the viewport.
        QPainter painter(viewport());
        DrawFocusRectangle(painter, QRect(0, 0, viewport()->width(), itemHeight_),
                           palette().color(QPalette::Text));
    }
}

}  // namespace ravlin
