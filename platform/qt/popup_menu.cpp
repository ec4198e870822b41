/*
 * Builds a QMenu that deletes itself on closing, and remembers the latest one through a guarded
 * pointer that turns null with it.
 */
#include "platform/qt/popup_menu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace ravlin {
namespace {

QPointer<QMenu>& LastMenu() {
    static QPointer<QMenu> menu;
    return menu;
}

}  // namespace

QMenu* ShowPopupMenu(QWidget& owner, QPoint globalPosition, std::vector<PopupItem> items) {
    auto* menu = new QMenu(&owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The timer has the owner as its context, so an action still waiting when the owner is
    // destroyed does not run.
    QPointer<QWidget> guard(&owner);
    for (PopupItem& item : items) {
        if (item.text.empty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(item.text));
        action->setEnabled(item.enabled);
        QObject::connect(action, &QAction::triggered, menu,
                         [menu, guard, run = std::move(item.action)] {
                             menu->close();
                             // After the menu's own handling, from the owner's
                             // side of the event loop.
                             if (run && guard) QTimer::singleShot(0, guard.data(), run);
                         });
    }
    LastMenu() = menu;
    menu->popup(globalPosition);
    return menu;
}

QMenu* OpenPopupMenu() {
    QMenu* menu = LastMenu().data();
    // Closing hides the menu at once but deletes it later, so the pointer alone does not prove it
    // is open.
    return menu && menu->isVisible() ? menu : nullptr;
}

}  // namespace ravlin
