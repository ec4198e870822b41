// The desktop program: the window that `ravlin` opens when it is started
// without a command (or with "/f" or "--find" alone), run by the program
// "ravlin-desktop" (see desktop/launch.h).
//
// RunDesktop checks that a display can be reached before Qt is started (Qt
// aborts the process when it cannot connect), creates the application and
// runs the main window until it is closed. It runs on the calling thread and
// returns the process's exit status; it never calls exit().
#pragma once

#include <optional>
#include <string>

#include "desktop/launch.h"

namespace ravlin {

// Runs the desktop window in options.catalogDirectory (made the current
// directory first), with Find opened as soon as the window is shown when
// options.findAtStart. Returns 0 after the window was closed, 2 when there
// is no display to show it on (one line on standard error says so and names
// the commands that work without one) or the directory cannot be entered.
int RunDesktop(const DesktopOptions& options);

// Why no window can be opened, or nothing when a display is there. Looks at
// QT_QPA_PLATFORM, WAYLAND_DISPLAY and DISPLAY, and for X11 tries a
// connection. Platforms other than xcb and wayland (offscreen, for instance)
// need no display.
std::optional<std::string> MissingDisplayReason();

}  // namespace ravlin
