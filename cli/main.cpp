// The `ravlin` program: the command line, and the door to the desktop
// window when that was built.
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "catalog/display_format.h"
#include "cli/command_line.h"
#include "cli/desktop_start.h"
#include "engine/engine.h"

namespace {

using namespace ravlin;
using namespace ravlin::cli;

int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t next = 0;
    if (next < args.size() && (args[next] == "-C" || args[next].rfind("-C", 0) == 0)) {
        std::string directory;
        if (args[next] == "-C") {
            if (next + 1 >= args.size()) throw CommandError("option -C needs a directory");
            directory = args[next + 1];
            next += 2;
        } else {
            directory = args[next].substr(2);
            next += 1;
        }
        if (::chdir(directory.c_str()) != 0)
            throw CommandError("cannot change to directory '" + directory +
                               "': " + std::strerror(errno));
    }
    const std::vector<std::string> rest(args.begin() + next, args.end());
    if (bool findAtStart; AsksForWindow(rest, &findAtStart)) {
#ifdef RAVLIN_HAVE_DESKTOP
        // The window works in the directory the command line settled on.
        char here[PATH_MAX];
        StartDesktop({::getcwd(here, sizeof here) ? here : ".", findAtStart});
#else
        if (findAtStart)
            throw CommandError(
                "this build has no desktop window, so there is no Find window; use "
                "'ravlin find PATTERN'");
        PrintToolHelp(stdout);
        return kExitOk;
#endif
    }
    const std::string& name = rest[0];
    if (name == "--help" || name == "-h" || name == "help") {
        if (name == "help" && rest.size() > 1) {
            if (const CommandInfo* command = FindCommand(rest[1])) {
                PrintCommandHelp(*command, stdout);
                return kExitOk;
            }
        }
        PrintToolHelp(stdout);
        return kExitOk;
    }
    if (name == "--version") {
        Out("ravlin 0.1.0\n");
        return kExitOk;
    }
    const CommandInfo* command = FindCommand(name);
    if (command == nullptr) {
        if (!name.empty() && name[0] == '-')
            throw CommandError("unknown option '" + name + "' (see ravlin --help)");
        throw CommandError("unknown command '" + name + "' (see ravlin --help)");
    }
    ParsedArgs parsed;
    if (!ParseCommandArgs(*command, std::vector<std::string>(rest.begin() + 1, rest.end()),
                          &parsed))
        return kExitOk;
    ReadIntlSettings();
    return command->run(parsed);
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe shows up as EPIPE on the write, which ends the program quietly.
    ::signal(SIGPIPE, SIG_IGN);
    int status;
    try {
        status = Run(argc, argv);
        OutFlush();
    } catch (const CommandError& error) {
        Warn(error.what());
        status = error.Status();
    } catch (const std::bad_alloc&) {
        Warn("not enough memory to finish the command");
        status = kExitError;
    } catch (const std::exception& error) {
        Warn(error.what());
        status = kExitError;
    }
    return status;
}
