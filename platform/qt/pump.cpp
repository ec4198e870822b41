/*
 * Runs pending events in the middle of a long operation, with three degrees of user input: all of
 * it, one window's only, or none. The restricted pumps install an event filter on the application
 * just for the call. A separate filter, which stays installed, notes quit requests in a flag that
 * the pumps and QuitRequested read.
 */
#include "platform/qt/pump.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <QWindow>

namespace ravlin {
namespace {

// Notes a quit request on the application object.
class QuitWatcher : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            requested = true;
        }
        // Only notes the request; the event goes on to its normal handling.
        return false;
    }
    bool requested = false;
};

// Needs a living application object, since the first call installs the filter on it. A Quit event
// is noticed only from that call on.
QuitWatcher& Watcher() {
    static QuitWatcher* watcher = [] {
        auto* created = new QuitWatcher;
        QCoreApplication::instance()->installEventFilter(created);
        // The application owns the watcher from now on.
        created->setParent(QCoreApplication::instance());
        return created;
    }();
    return *watcher;
}

// ShortcutOverride and Shortcut belong here because a key may arrive as either before, or instead
// of, a plain key press.
bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
            return true;
        default:
            return false;
    }
}

class InputSwallower : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (!IsUserInput(event->type())) return false;
        // Only a press counts; a release left over from an earlier key is swallowed without being
        // reported.
        if (event->type() == QEvent::KeyPress) keyPressed = true;
        return true;
    }
    bool keyPressed = false;
};

// Lets user input through to one window's widgets only.
class InputConfiner : public QObject {
  public:
    explicit InputConfiner(const QWidget& window) : window_(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Paint, timer and other events pass for every window, so the rest of the program stays up
        // to date.
        if (!IsUserInput(event->type())) return false;
        // Input reaches a window's surface first, then its widgets.
        if (const auto* widget = qobject_cast<const QWidget*>(watched))
            return widget->window() != &window_;
        // A window not yet shown may have no handle; the comparison with null then blocks input to
        // every surface.
        if (const auto* surface = qobject_cast<const QWindow*>(watched))
            return surface != window_.windowHandle();
        // Neither a widget nor a surface: a Shortcut event sent to some other object, for example,
        // is swallowed.
        return true;
    }

  private:
    const QWidget& window_;
};

}  // namespace

bool PumpMessagesFor(const QWidget& window) {
    QuitWatcher& watcher = Watcher();
    InputConfiner confiner(window);
    QCoreApplication::instance()->installEventFilter(&confiner);
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&confiner);
    return !watcher.requested;
}

bool PumpMessages() {
    QuitWatcher& watcher = Watcher();
    QCoreApplication::processEvents();
    // The flag stays set until ResetQuitRequest, so nested operations each see the request.
    return !watcher.requested;
}

bool QuitRequested() {
    return Watcher().requested;
}

void RequestQuit() {
    Watcher().requested = true;
}
void ResetQuitRequest() {
    Watcher().requested = false;
}

bool PumpWithoutInput() {
    InputSwallower swallower;
    QCoreApplication::instance()->installEventFilter(&swallower);
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&swallower);
    return swallower.keyPressed;
}

}  // namespace ravlin
