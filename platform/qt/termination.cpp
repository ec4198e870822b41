/*
 * Turns termination signals into an ordinary call on the event loop: the handler writes a byte to
 * a pipe, a socket notifier sees it, and OnSignal sets the quit request before running the hook.
 */
#include "platform/qt/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "platform/qt/pump.h"

namespace ravlin {
namespace {

// The signal handler may only write a byte; the rest runs in the event loop.
int writeEnd = -1;
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction previous[3];

void OnTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // The pipe does not block; if it is full, the bytes already waiting are enough to wake the
    // loop.
    if (writeEnd >= 0) (void)!::write(writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

TerminationWatcher::TerminationWatcher(std::function<void()> onTerminate)
    : onTerminate_(std::move(onTerminate)) {
    int ends[2];
    // With no pipe the signals keep their handlers, and the destructor has nothing to undo.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readEnd_ = ends[0];
    writeEnd = ends[1];
    notifier_ = new QSocketNotifier(readEnd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { OnSignal(); });
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previous[i]);
}

TerminationWatcher::~TerminationWatcher() {
    if (readEnd_ < 0) return;
    // Handlers go back first, so none can write to a closed descriptor.
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous[i], nullptr);
    ::close(writeEnd);
    writeEnd = -1;
    ::close(readEnd_);
}

void TerminationWatcher::OnSignal() {
    char bytes[16];
    // Emptied completely, or the notifier would fire again; several signals may thus share one
    // call.
    while (::read(readEnd_, bytes, sizeof bytes) > 0) {
    }
    RequestQuit();
    if (onTerminate_) onTerminate_();
}

}  // namespace ravlin
