// The desktop's answers without a window of their own: the message beep, and
// launching a file with the desktop's opener.
//
// Both can be observed by tests: beeps are counted, and a launch handler can
// take the place of the real opener. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ravlin {

// The platform's default beep, for refused input and for nothing to open,
// launch or find.
void MessageBeep();
// Beeps since the process started (or since ResetBeepCount).
int64_t BeepCount();
void ResetBeepCount();

// Opens a file with the desktop's opener (xdg-open), started with an argument
// vector, never through a shell. path is the file's bytes as the catalog
// holds them. Returns false when the file does not exist (a medium that is
// not inserted, a catalog written on another system) or the opener could not
// be started; the caller beeps.
bool LaunchFile(const std::string& path);

// Replaces the opener (for tests): the handler receives the absolute path of
// an existing file and returns whether it was opened. An empty handler
// restores the real opener.
void SetLaunchHandler(std::function<bool(const std::string& path)> handler);

}  // namespace ravlin
