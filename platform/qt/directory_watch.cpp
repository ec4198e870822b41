/*
 * Reports changes in one directory through inotify, with a pause that gathers bursts. A socket
 * notifier calls ReadEvents when events are waiting; names that pass the filter start the settle
 * timer, and its timeout calls the changed callback. If inotify cannot be set up, the object still
 * exists but reports nothing.
 */
#include "platform/qt/directory_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

namespace ravlin {

DirectoryWatch::DirectoryWatch(const std::string& directory,
                               std::function<bool(std::string_view name)> filter,
                               std::function<void()> changed, int settleMilliseconds,
                               QObject* parent)
    : QObject(parent), filter_(std::move(filter)), changed_(std::move(changed)) {
    settle_.setSingleShot(true);
    settle_.setInterval(settleMilliseconds);
    connect(&settle_, &QTimer::timeout, this, [this] {
        if (changed_) changed_();
    });
    // Non-blocking mode lets ReadEvents drain the queue until read finds nothing more.
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) return;
    watch_ =
        ::inotify_add_watch(inotify_, directory.c_str(),
                            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (watch_ < 0) {
        ::close(inotify_);
        inotify_ = -1;
        return;
    }
    notifier_ = new QSocketNotifier(inotify_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadEvents(); });
}

DirectoryWatch::~DirectoryWatch() {
    // The notifier is a child object, deleted after this body has run, so it must stop watching
    // the descriptor before that is closed.
    if (notifier_) notifier_->setEnabled(false);
    if (inotify_ >= 0) ::close(inotify_);
}

void DirectoryWatch::ReadEvents() {
    alignas(inotify_event) char buffer[8192];
    bool relevant = false;
    for (;;) {
        const ssize_t got = ::read(inotify_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            // Advances before the checks below, whose continue would otherwise repeat the same
            // event.
            at += static_cast<ssize_t>(sizeof event + event.len);
            // A lost queue or the directory itself gone: anything may have
            // changed.
            if (event.mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                relevant = true;
                continue;
            }
            // An event without a name concerns the directory itself, such as a change of its
            // attributes.
            if (event.len == 0) continue;
            // The name is padded with null bytes, which len includes.
            const std::string_view entry(name, ::strnlen(name, event.len));
            if (!filter_ || filter_(entry)) relevant = true;
        }
    }
    // A running timer is not restarted, so a steady stream of events cannot put off the callback.
    if (relevant && !settle_.isActive()) settle_.start();
}

}  // namespace ravlin
