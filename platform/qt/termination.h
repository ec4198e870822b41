// Ending the desktop program in order when the session asks it to stop.
//
// SIGTERM (log-out, `kill`), SIGHUP (the terminal went away) and SIGINT
// (Ctrl+C in the terminal that started it) would otherwise end the process
// at once and lose what the window keeps until its end (the catalog index
// with the window placement). While a TerminationWatcher lives, these
// signals instead ask long operations to stop (see RequestQuit) and run its
// hook on the user-interface thread, which closes the window the normal
// way. One watcher at a time; the previous handlers come back when it goes.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace ravlin {

class TerminationWatcher : public QObject {
    Q_OBJECT

  public:
    explicit TerminationWatcher(std::function<void()> onTerminate);
    ~TerminationWatcher() override;

  private:
    void OnSignal();

    std::function<void()> onTerminate_;
    QSocketNotifier* notifier_ = nullptr;
    int readEnd_ = -1;
};

}  // namespace ravlin
