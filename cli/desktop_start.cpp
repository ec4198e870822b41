// Handing over to the window's program. See desktop_start.h.
#include "cli/desktop_start.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/catalog_directory.h"
#include "cli/command_line.h"
#include "platform/posix/root_path.h"
#include "text/path.h"

namespace ravlin::cli {

namespace {

bool IsFindSwitch(const std::string& argument) {
    return argument == "/f" || argument == "/F";
}

}  // namespace

std::optional<std::string> SwitchNotTaken(const std::vector<std::string>& arguments) {
    // A lone "/f" is the real switch, so at least two arguments are needed before there is
    // anything to warn about.
    if (arguments.size() < 2 || !IsFindSwitch(arguments[0])) return std::nullopt;
    std::string typed = arguments[0];
    for (std::size_t i = 1; i < arguments.size(); ++i) typed += " " + arguments[i];
    return "'" + typed + "' was not taken as the switch " + arguments[0] +
           ", which opens Find only when it stands alone; the window opens without Find";
}

bool AsksForWindow(const std::vector<std::string>& arguments, bool* findAtStart) {
    *findAtStart = false;
    // "/f x" returns here with *findAtStart still false: the window opens, but without Find.
    // Without this test the size check below would refuse it.
    if (arguments.empty() || SwitchNotTaken(arguments)) return true;
    if (arguments.size() != 1) return false;
    const std::string& only = arguments[0];
    *findAtStart = IsFindSwitch(only) || only == "--find";
    return *findAtStart;
}

bool AsksForWindowOnCatalog(const std::vector<std::string>& arguments) {
    return arguments.size() == 1 && NamesCatalogPath(arguments[0]);
}

DesktopOptions WindowOnCatalogFile(const std::string& typed, const std::string& typedIn) {
    // An absolute path ignores typedIn; "a.rvc" typed in "/data" becomes "/data/a.rvc".
    std::string path = !typed.empty() && typed[0] == '/' ? typed : JoinPath(typedIn, typed);
    if (!path.empty() && path[0] == '/') path = LexicallyNormalPath(path);
    // stat follows symbolic links, so a link to a regular file is accepted, while a directory
    // named like a catalog is refused below.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw CommandError("cannot open the catalog '" + typed + "': " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw CommandError("cannot open the catalog '" + typed + "': it is not a file");
    const PathParts parts = SplitPath(path);
    DesktopOptions options;
    // An empty directory part is replaced by the root, so the options always carry a directory.
    options.catalogDirectory = parts.directory.empty() ? "/" : parts.directory;
    options.catalogToOpen = parts.name;
    return options;
}

std::string ProgramBesideThisOne(const std::string& name) {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        throw CommandError(std::string("cannot find the program's own directory: ") +
                           std::strerror(errno));
    // readlink writes no terminating null, so the string is built from the returned length.
    std::string self(path, static_cast<std::size_t>(length));
    return JoinPath(SplitPath(self).directory, name);
}

void StartDesktop(const DesktopOptions& options) {
    const std::string program = ProgramBesideThisOne(kDesktopProgramName);
    std::vector<std::string> arguments = DesktopProgramArguments(options);
    // argv holds pointers into program and arguments, not copies. Both must stay alive and
    // unchanged until execv, whose list has to end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // A successful execv discards this process's memory, including output still buffered there, so
    // flushing has to come first.
    OutFlush();
    ::execv(program.c_str(), argv.data());
    // Reached only when execv fails, since success never returns; errno then holds the cause.
    throw CommandError("cannot start the window (" + program + "): " + std::strerror(errno));
}

}  // namespace ravlin::cli
