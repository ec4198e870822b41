// A context menu of commands: items with a text (a key may follow a tab,
// "&Rescan\tF5"), enabled or not, each running its action when chosen.
//
// The menu opens at a position on the screen and the caller goes on at once
// (no loop waits for it); a chosen item's action runs from the event loop
// once the menu has closed, so an action may open dialogs of its own. The
// menu shown last can be found (for tests and pictures) until it closes.
// Texts are UTF-8. User-interface thread only.
#pragma once

#include <QPoint>
#include <functional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace ravlin {

struct PopupItem {
    std::string text;  // empty: a separator
    bool enabled = true;
    std::function<void()> action;
};

// Opens the menu over owner (which owns it until it closes) and returns it.
QMenu* ShowPopupMenu(QWidget& owner, QPoint globalPosition, std::vector<PopupItem> items);

// The menu opened last, while it is open; otherwise none.
QMenu* OpenPopupMenu();

}  // namespace ravlin
