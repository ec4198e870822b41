// The desktop program: the entry point that the `ravlin` executable calls when
// it is started without a command (or with "/f" or "--find" alone).
//
// RunDesktop checks that a display can be reached before Qt is started (Qt
// aborts the process when it cannot connect), creates the application and
// runs the main window until it is closed. It runs on the calling thread and
// returns the process's exit status; it never calls exit().
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ravlin {

// Runs the desktop window. argv[0] is the program; a leading "-C DIR" (or
// "-CDIR") is skipped (the caller has already changed to DIR). When the remaining
// arguments are exactly "/f" (any letter case) or "--find", Find opens as soon
// as the window is shown. Returns 0 after the window was closed, 2 when there
// is no display to show it on (one line on standard error says so and names
// the commands that work without one).
int RunDesktop(int argc, char** argv);

// Whether the arguments after the program name (and after a leading "-C DIR"
// or "-CDIR")
// ask for Find at start: exactly "/f" in any case, or "--find".
bool WantsFindAtStart(const std::vector<std::string>& arguments);

// Why no window can be opened, or nothing when a display is there. Looks at
// QT_QPA_PLATFORM, WAYLAND_DISPLAY and DISPLAY, and for X11 tries a
// connection. Platforms other than xcb and wayland (offscreen, for instance)
// need no display.
std::optional<std::string> MissingDisplayReason();

}  // namespace ravlin
