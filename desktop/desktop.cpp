#include "desktop/desktop.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalog/display_format.h"
#include "desktop/main_window.h"
#include "engine/engine.h"
#include "platform/posix/names.h"
#include "platform/qt/modal.h"
#include "platform/qt/termination.h"

// The resource file lives in a static library, so its data must be
// registered by name before the first icon is loaded.
static void InitDesktopResources() {
    Q_INIT_RESOURCE(ravlin);
}

namespace ravlin {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

std::optional<std::string> MissingDisplayReason() {
    const std::string platform = Environment("QT_QPA_PLATFORM");
    // Only the platforms that need a window system are checked; a platform
    // name may carry options after a colon ("xcb:foo").
    const std::string name = platform.substr(0, platform.find(':'));
    if (!name.empty() && name != "xcb" && name != "wayland") return std::nullopt;
    if (!Environment("WAYLAND_DISPLAY").empty()) return std::nullopt;
    const std::string display = Environment("DISPLAY");
    if (display.empty()) return "DISPLAY is not set";
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed) return "cannot connect to the X display " + display;
    return std::nullopt;
}

int RunDesktop(const DesktopOptions& options) {
    if (::chdir(options.catalogDirectory.c_str()) != 0) {
        const int error = errno;
        std::fprintf(stderr, "ravlin: cannot change to directory '%s': %s\n",
                     ShownMessage(options.catalogDirectory).c_str(), std::strerror(error));
        return 2;
    }
    if (auto reason = MissingDisplayReason()) {
        std::fprintf(stderr,
                     "ravlin: no display to open the window on (%s); without one use the "
                     "commands: ravlin list, ls, find, export, scan, rescan, info, remove "
                     "(see ravlin --help)\n",
                     ShownMessage(*reason).c_str());
        return 2;
    }

    // Qt keeps references to argc and argv for the application's lifetime.
    // It gets the program name only: every argument was read already.
    static int qtArgc = 1;
    static char programName[] = "ravlin";
    static char* qtArgv[] = {programName, nullptr};
    QApplication application(qtArgc, qtArgv);
    QApplication::setApplicationName("Ravlin");
    QApplication::setDesktopFileName("ravlin");
    InitDesktopResources();
    SetIntlSettings(ReadIntlSettings());
    QApplication::setWindowIcon(QIcon(":/ravlin/icons/ravlin-128.png"));

    try {
        MainWindow window(options);
        // Ended by the session: close the window as Exit would, so the index
        // and the placement are kept, and leave every dialog's loop.
        TerminationWatcher termination([&window] {
            window.done(1);
            QCoreApplication::exit(0);
        });
        // Start runs once the window's own loop is up, so the Introduction and
        // Find open over a window that is already shown.
        QTimer::singleShot(0, &window, [&window] { window.Start(); });
        window.exec();
    } catch (const FileException& error) {
        // The index of the current directory can be neither opened nor
        // created: nothing can be shown.
        const std::string reason = ShownMessage(error.what());
        std::fprintf(stderr, "ravlin: %s\n", reason.c_str());
        ShowMessage(nullptr, "The catalog index cannot be opened.\n" + reason, "Ravlin",
                    MessageKind::kError);
        return 2;
    }
    return 0;
}

}  // namespace ravlin
