// Opening the desktop window from the command line: which command lines ask
// for it, and handing over to the window's program (desktop/launch.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/launch.h"

namespace ravlin::cli {

// Whether the arguments after "-C DIR" ask for the window: none at all, or
// exactly "/f" (either letter case) or "--find", which also open Find at
// start (*findAtStart). "/f" followed by other words is not the switch
// (it must be the whole command line), but it still asks for the window,
// without Find: see SwitchNotTaken.
bool AsksForWindow(const std::vector<std::string>& arguments, bool* findAtStart);

// The warning for "/f" followed by other words ("'/f x' was not taken as the
// switch /f, ..."), or nothing for any other arguments.
std::optional<std::string> SwitchNotTaken(const std::vector<std::string>& arguments);

// Whether the arguments after "-C DIR" are the path of one catalog file
// alone (`ravlin FILE.rvc`, what the desktop runs for a catalog file): a
// text ending in ".rvc" in any letter case.
bool AsksForWindowOnCatalog(const std::vector<std::string>& arguments);

// The window's start on the catalog file typed (taken from the directory
// typedIn when relative): its directory as the catalog directory and its
// file name as the catalog to select. Throws CommandError naming the file
// when it is missing or not a file.
DesktopOptions WindowOnCatalogFile(const std::string& typed, const std::string& typedIn);

// The window's program beside the running one: the directory of
// /proc/self/exe joined with name.
std::string ProgramBesideThisOne(const std::string& name);

// Replaces this process with the window's program (no shell, the arguments
// as a vector); returns only on failure, by throwing CommandError naming the
// program and the cause.
[[noreturn]] void StartDesktop(const DesktopOptions& options);

}  // namespace ravlin::cli
