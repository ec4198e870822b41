// How the `ravlin` command line starts the desktop window.
//
// The window lives in a program of its own, "ravlin-desktop", installed
// beside `ravlin`, so that the commands that need no window never load Qt.
// `ravlin` parses its command line, settles the catalog directory, whether
// Find opens at start and which catalog to select, and then replaces itself
// with that program (an exec: same process, no shell), handing over exactly
// those facts in a fixed argument vector that this header writes and reads. The
// program is not meant to be started by hand; with any other arguments it
// says so.
//
// Header only and free of Qt, so that the command line can use it without
// linking the window.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ravlin {

inline constexpr const char* kDesktopProgramName = "ravlin-desktop";

// What the window is started with, as the command line parsed it.
struct DesktopOptions {
    // Where the index "ravlin.dat" and the catalogs live; the window works
    // in that directory.
    std::string catalogDirectory;
    // Open Find as soon as the window is shown ("/f" or "--find").
    bool findAtStart = false;
    // The file name of a catalog of catalogDirectory to select at start:
    // `ravlin FILE.rvc` (what the desktop runs for a catalog file). The
    // window then creates no index there (IndexOpening::kExistingOnly).
    std::string catalogToOpen;
};

// The arguments after the program name: "--catalog-dir", DIR, "--find" when
// Find opens at start, and "--open", FILE for a catalog to select.
inline std::vector<std::string> DesktopProgramArguments(const DesktopOptions& options) {
    std::vector<std::string> arguments{"--catalog-dir", options.catalogDirectory};
    if (options.findAtStart) arguments.emplace_back("--find");
    if (!options.catalogToOpen.empty()) {
        arguments.emplace_back("--open");
        arguments.push_back(options.catalogToOpen);
    }
    return arguments;
}

// The reverse of DesktopProgramArguments; nothing for any other vector.
inline std::optional<DesktopOptions> DesktopOptionsFromArguments(
    const std::vector<std::string>& arguments) {
    if (arguments.size() < 2 || arguments[0] != "--catalog-dir" || arguments[1].empty())
        return std::nullopt;
    DesktopOptions options;
    options.catalogDirectory = arguments[1];
    std::size_t next = 2;
    if (next < arguments.size() && arguments[next] == "--find") {
        options.findAtStart = true;
        ++next;
    }
    if (next < arguments.size() && arguments[next] == "--open") {
        // A file name of the catalog directory, never a path.
        if (next + 1 >= arguments.size() || arguments[next + 1].empty() ||
            arguments[next + 1].find('/') != std::string::npos)
            return std::nullopt;
        options.catalogToOpen = arguments[next + 1];
        next += 2;
    }
    if (next != arguments.size()) return std::nullopt;
    return options;
}

}  // namespace ravlin
