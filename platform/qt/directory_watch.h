// Follows one directory: tells when entries whose names pass a filter are
// created, deleted, renamed in or out, written and closed, or have their
// attributes changed, and when the directory itself goes away.
//
// The watch is inotify on the directory, read when the kernel has events
// for it (no polling). Events are collected for a short settle time after
// the first one and then told once, so a burst (a scan's rename, a copy of
// many files) is one report, never later than the settle time after it
// began. A directory that cannot be watched (no inotify, its limit reached)
// leaves the watch inactive; nothing is told then. User-interface thread
// only.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <string>
#include <string_view>

class QSocketNotifier;

namespace ravlin {

class DirectoryWatch : public QObject {
    Q_OBJECT

  public:
    DirectoryWatch(const std::string& directory, std::function<bool(std::string_view name)> filter,
                   std::function<void()> changed, int settleMilliseconds = 150,
                   QObject* parent = nullptr);
    ~DirectoryWatch() override;
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    bool Active() const { return watch_ >= 0; }

  private:
    void ReadEvents();

    int inotify_ = -1;
    int watch_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer settle_;
    std::function<bool(std::string_view)> filter_;
    std::function<void()> changed_;
};

}  // namespace ravlin
