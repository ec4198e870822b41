// Helpers for the dialog tests: a temporary current directory per test, and
// acting on a modal dialog from inside its own loop.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

#include "text/tests/temp_dir.h"

namespace ravlin::test {

// Makes a fresh directory the current one for a test (catalogs live in the
// current directory) and removes it afterwards.
class ScopedTempDirectory {
  public:
    ScopedTempDirectory() {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~ScopedTempDirectory() { std::filesystem::current_path(previous_); }
    const std::filesystem::path& Path() const { return path_; }

  private:
    TempDir temp_;
    std::filesystem::path previous_;
    std::filesystem::path path_ = temp_.Path();
};

// Runs action on the modal dialog of type T once its loop has started. The
// action runs once; a missing dialog fails the test.
template <typename T>
void WhenModal(std::function<void(T&)> action) {
    QTimer::singleShot(0, [action] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no modal dialog of the expected type";
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
            return;
        }
        action(*dialog);
    });
}

// Runs events until done() holds, for at most milliseconds. Returns done().
inline bool WaitUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return done();
}

// Lets queued events and zero-time timers run.
inline void ProcessEvents() {
    QApplication::processEvents();
    QApplication::processEvents();
}

}  // namespace ravlin::test
