#include "desktop/desktop.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalog/display_format.h"
#include "desktop/main_window.h"
#include "engine/engine.h"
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

bool EqualsNoCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

bool WantsFindAtStart(const std::vector<std::string>& arguments) {
    // "-C DIR" or "-CDIR" comes first when given.
    size_t first = 0;
    if (!arguments.empty() && arguments[0] == "-C") {
        first = 2;
    } else if (!arguments.empty() && arguments[0].rfind("-C", 0) == 0) {
        first = 1;
    }
    if (arguments.size() != first + 1) return false;
    const std::string& argument = arguments[first];
    return EqualsNoCase(argument, "/f") || argument == "--find";
}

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

int RunDesktop(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    const bool findAtStart = WantsFindAtStart(arguments);

    if (auto reason = MissingDisplayReason()) {
        std::fprintf(stderr,
                     "ravlin: no display to open the window on (%s); without one use the "
                     "commands: ravlin list, ls, find, export, scan, rescan, info, remove "
                     "(see ravlin --help)\n",
                     reason->c_str());
        return 2;
    }

    // Qt keeps a reference to argc for the application's lifetime.
    int qtArgc = argc;
    QApplication application(qtArgc, argv);
    QApplication::setApplicationName("Ravlin");
    QApplication::setDesktopFileName("ravlin");
    InitDesktopResources();
    SetIntlSettings(ReadIntlSettings());
    QApplication::setWindowIcon(QIcon(":/ravlin/icons/ravlin-128.png"));

    try {
        MainWindow window(findAtStart);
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
        std::fprintf(stderr, "ravlin: %s\n", error.what());
        ShowMessage(nullptr, std::string("The catalog index cannot be opened.\n") + error.what(),
                    "Ravlin", MessageKind::kError);
        return 2;
    }
    return 0;
}

}  // namespace ravlin
