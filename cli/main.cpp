// The `ravlin` program: the command line, and the door to the desktop
// window when that was built.
#include <signal.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "catalog/display_format.h"
#include "cli/catalog_directory.h"
#include "cli/command_line.h"
#include "cli/desktop_start.h"
#include "engine/engine.h"
#include "platform/posix/root_path.h"

namespace {

using namespace ravlin;
using namespace ravlin::cli;

// Takes one command line from its raw words to an exit status. The leading -C option is removed
// first and settles the catalog directory; the remaining words are then tried in turn as a request
// for a window, for help or the version, and as a command. Only a real command has its arguments
// parsed, its paths resolved and the working directory changed before it runs. Errors leave as
// exceptions, which main turns into a message and a status.
int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t next = 0;
    std::optional<std::string> directoryOption;
    // Only the first word is looked at, and a prefix match accepts both spellings: "-C" takes the
    // next word as the directory, while "-C/srv/cats" carries "/srv/cats" in itself.
    if (next < args.size() && args[next].rfind("-C", 0) == 0) {
        if (args[next] == "-C") {
            if (next + 1 >= args.size()) throw CommandError("option -C needs a directory");
            directoryOption = args[next + 1];
            next += 2;
        } else {
            directoryOption = args[next].substr(2);
            next += 1;
        }
    }
    // Paths the user typed are taken from here, before the change into the
    // catalog directory.
    const std::string typedIn = CurrentDirectory();
    const CatalogDirectory directory =
        ChooseCatalogDirectory(directoryOption ? &*directoryOption : nullptr, typedIn);
    const std::vector<std::string> rest(args.begin() + next, args.end());
    // Tested ahead of the general window request and of the command names, so a catalog file given
    // here is not looked up as a command.
    if (AsksForWindowOnCatalog(rest)) {
        // The window on the catalog file's directory, whatever -C says, with
        // that catalog selected; the directory gets no index of Ravlin's.
        const DesktopOptions options = WindowOnCatalogFile(rest[0], typedIn);
#ifdef RAVLIN_HAVE_DESKTOP
        StartDesktop(options);
#else
        throw CommandError("this build has no desktop window to show '" + rest[0] +
                           "' in; use 'ravlin ls " + rest[0] + "'");
#endif
    }
    if (bool findAtStart; AsksForWindow(rest, &findAtStart)) {
#ifdef RAVLIN_HAVE_DESKTOP
        if (const auto warning = SwitchNotTaken(rest)) Warn(*warning);
        // The window keeps its index in the catalog directory from the start.
        CreateCatalogDirectory(directory.path);
        StartDesktop({directory.path, findAtStart, {}});
#else
        if (findAtStart || SwitchNotTaken(rest))
            throw CommandError(
                "this build has no desktop window, so there is no Find window; use "
                "'ravlin find PATTERN'");
        PrintToolHelp(stdout, directory.path, directory.source);
        return kExitOk;
#endif
    }
    // There is no bounds check here: an empty command line has to be caught by the window test
    // above.
    const std::string& name = rest[0];
    if (name == "--help" || name == "-h" || name == "help") {
        // Help on a name that is not a command falls through to the general help and still counts
        // as success.
        if (name == "help" && rest.size() > 1) {
            if (const CommandInfo* command = FindCommand(rest[1])) {
                PrintCommandHelp(*command, stdout);
                return kExitOk;
            }
        }
        PrintToolHelp(stdout, directory.path, directory.source);
        return kExitOk;
    }
    if (name == "--version") {
        Out("ravlin 0.1.0\n");
        return kExitOk;
    }
    const CommandInfo* command = FindCommand(name);
    if (command == nullptr) {
        if (!name.empty() && name[0] == '-') {
            const std::string suggestion = DidYouMean(name, {"--help", "--version", "--find"});
            throw CommandError("unknown option '" + name + "'" +
                               (suggestion.empty() ? " (see ravlin --help)" : suggestion));
        }
        // "help" is handled above rather than looked up as a command, so it is added by hand to be
        // offered for a near miss.
        std::vector<std::string> names{"help"};
        for (const CommandInfo& known : Commands()) names.emplace_back(known.name);
        const std::string suggestion = DidYouMean(name, names);
        throw CommandError("unknown command '" + name + "'" +
                           (suggestion.empty() ? " (see ravlin --help)" : suggestion));
    }
    ParsedArgs parsed;
    // A false result ends the run as a success without running the command.
    if (!ParseCommandArgs(*command, std::vector<std::string>(rest.begin() + 1, rest.end()),
                          &parsed))
        return kExitOk;
    // Must come before the directory change, after which a relative path would point elsewhere.
    // Commands rely on it: RunImport expects its input path to be absolute or "-".
    ResolveTypedPaths(&parsed, typedIn);
    parsed.catalogDirectory = directory.path;
    parsed.inCatalogDirectory = EnterCatalogDirectory(directory.path);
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
        // Inside the try block, so an exception while writing the last buffered output is reported
        // and sets the status as well.
        OutFlush();
    } catch (const CommandError& error) {
        Warn(error.what());
        // A CommandError brings its own exit status; the handlers below use the general error
        // status. The bad_alloc handler has to stand before the one for std::exception, its base
        // class, or it would not be reached.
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
