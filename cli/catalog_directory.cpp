// The catalog directory and the catalogs commands name. See catalog_directory.h.
#include "cli/catalog_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "catalog/catalog.h"
#include "catalog/catalog_index.h"
#include "cli/command_line.h"
#include "platform/posix/catalog_name.h"
#include "platform/posix/root_path.h"
#include "text/ascii.h"
#include "text/path.h"

namespace ravlin::cli {

namespace {

// Decides which directory holds the catalogs, enters or creates it, and turns the names and paths
// of a parsed command into CatalogRef values. The shared state is the working directory: a catalog
// given by name is looked up in ".", so the process must stand in the catalog directory by then,
// which args.inCatalogDirectory records. Because of that change of directory, relative paths are
// first joined to typedIn, the directory the command was typed in. A catalog given by its path
// skips the catalog directory and carries its own directory in the CatalogRef.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// path made absolute against base, without resolving "." or "..": a link
// in the path keeps its meaning. A leading "./" is dropped.
std::string AbsoluteFrom(const std::string& path, const std::string& base) {
    // An empty path stays empty instead of becoming base, so a later check can still see that
    // nothing was given.
    if (path.empty() || path[0] == '/') return path;
    // An unknown base stops only relative paths; absolute ones have already been returned.
    if (base.empty())
        throw CommandError("cannot find the current directory, so '" + Shown(path) +
                           "' cannot be used; give an absolute path");
    // With base "/home/ann", "././a/../b" becomes "/home/ann/a/../b". The ".." stays because, when
    // "a" is a link, "a/.." is not "/home/ann".
    std::string rest = path;
    while (rest.rfind("./", 0) == 0) rest.erase(0, 2);
    if (rest.empty() || rest == ".") return base;
    return JoinPath(base, rest);
}

}  // namespace

// The first source that is set wins, and a variable set to the empty text counts as unset. An
// option that is given but empty does not fall through to the environment; it fails below.
CatalogDirectory ChooseCatalogDirectory(const std::string* option, const std::string& typedIn) {
    CatalogDirectory chosen;
    std::string path;
    if (option != nullptr) {
        path = *option;
        chosen.source = "-C";
    } else if (const std::string own = Environment("RAVLIN_DIR"); !own.empty()) {
        path = own;
        chosen.source = "$RAVLIN_DIR";
    } else if (const std::string data = Environment("XDG_DATA_HOME");
               !data.empty() && data[0] == '/') {
        // A relative XDG_DATA_HOME is not valid and is ignored.
        path = JoinPath(data, "ravlin");
        chosen.source = "$XDG_DATA_HOME";
    } else {
        // The home directory is looked up only when nothing else decided, so a user without one
        // can still work with -C or a variable.
        const std::string home = HomeOf();
        if (home.empty())
            throw CommandError(
                "no home directory to keep catalogs in; set RAVLIN_DIR or give -C DIR");
        path = JoinPath(home, ".local/share/ravlin");
        chosen.source = "the default";
    }
    // Only an empty -C can get here with an empty path: the variables were tested for it and the
    // other two paths have a fixed tail.
    if (path.empty()) throw CommandError("option -C needs a directory");
    // Joined first and normalised second, so a relative -C or $RAVLIN_DIR gives the same directory
    // wherever the process moves later.
    chosen.path = LexicallyNormalPath(AbsoluteFrom(path, typedIn));
    return chosen;
}

bool EnterCatalogDirectory(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        // Only a missing path is an answer; no permission, or a file in the middle of the path, is
        // an error. A link to nothing also gives ENOENT.
        if (errno == ENOENT) return false;
        throw CommandError("cannot use the catalog directory " + Shown(path) + ": " +
                           std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode))
        throw CommandError("cannot use the catalog directory " + Shown(path) + ": " +
                           std::strerror(ENOTDIR));
    if (::chdir(path.c_str()) != 0)
        throw CommandError("cannot change to the catalog directory " + Shown(path) + ": " +
                           std::strerror(errno));
    return true;
}

void CreateCatalogDirectory(const std::string& path) {
    // Each missing component in turn, from the top.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        // For "/a/b/c" the parts are "/a", "/a/b" and "/a/b/c". The search starts at 1 so that the
        // leading slash does not give an empty part.
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        // EEXIST covers parents that are there and another process creating the same directory. It
        // also hides a plain file in the way, which the next mkdir or EnterCatalogDirectory then
        // reports.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            throw CommandError("cannot create the catalog directory " + Shown(path) + ": " +
                               std::strerror(errno));
        if (slash == std::string::npos) break;
    }
    // False is still possible here: for a link to nothing mkdir says EEXIST while stat says
    // ENOENT.
    if (!EnterCatalogDirectory(path))
        throw CommandError("cannot create the catalog directory " + Shown(path) + ": " +
                           std::strerror(ENOENT));
}

void ResolveTypedPaths(ParsedArgs* parsed, const std::string& typedIn) {
    const CommandInfo& command = *parsed->command;
    // Both bounds are needed: optional arguments lie past command.positionals, have no kind there
    // and stay as typed, such as the PATTERN of find.
    for (std::size_t i = 0; i < parsed->positionals.size() && i < command.positionals.size(); ++i) {
        std::string& value = parsed->positionals[i];
        const std::string kind = command.positionals[i];
        if ((kind == "NAME" && NamesCatalogPath(value)) || kind == "MOUNTPOINT") {
            const std::string typed = value;
            value = AbsoluteFrom(value, typedIn);
            ShowPathAsTyped(value, typed);
        } else if (kind == "FILE" && !value.empty() && value != "-") {
            // An input of "-" was let through unchanged, as it means standard input and not a
            // file.
            const std::string typed = value;
            value = AbsoluteFrom(value, typedIn);
            ShowPathAsTyped(value, typed);
        } else if (kind == "ROOT" && !value.empty()) {
            // A root that is not an existing directory stays as typed
            // after normalisation; it is still made absolute here, so that
            // after the change of directory it names the same place, and
            // messages show it as typed.
            const std::string typed = value;
            std::string root = NormaliseRoot(value);
            // A root still starting with "~" is left alone; joined to typedIn it would name a
            // directory called "~".
            if (root[0] != '/' && root[0] != '~') {
                root = LexicallyNormalPath(AbsoluteFrom(root, typedIn));
                ShowPathAsTyped(root, typed);
            }
            value = root;
        }
    }
    // The parser files values under the long option name, so comparing with option.name is enough
    // even when the short form was typed.
    auto resolve = [&](const std::string& name, std::string& value) {
        for (const OptionInfo& option : command.options) {
            if (name != option.name || option.valueName == nullptr) continue;
            const std::string kind = option.valueName;
            if (kind == "FILE" || (kind == "NAME" && NamesCatalogPath(value))) {
                const std::string typed = value;
                value = AbsoluteFrom(value, typedIn);
                ShowPathAsTyped(value, typed);
            }
        }
    };
    // The parser stores a value twice, the last one in values and each one in allValues, so both
    // maps have to be rewritten.
    for (auto& [name, value] : parsed->values) resolve(name, value);
    for (auto& [name, values] : parsed->allValues) {
        for (std::string& value : values) resolve(name, value);
    }
}

bool NamesCatalogPath(std::string_view name) {
    const std::string_view extension = kCatalogExtension;
    // "<=" and not "<": a bare ".rvc" has no name before the extension and is not taken as a path.
    if (name.size() <= extension.size()) return false;
    return EqualsNoCase(name.substr(name.size() - extension.size()), extension);
}

std::string CatalogRef::Path() const {
    // For a catalog given by name this is relative to ".", so it holds only while the process
    // stays in the catalog directory.
    return JoinPath(directory, fileName);
}

std::string CatalogRef::Shown() const {
    // The cli:: is needed because this member hides the free function of the same name.
    return cli::Shown(byPath ? Path() : fileName);
}

std::string CatalogRef::Name() const {
    return CatalogBaseName(fileName);
}

std::vector<std::string> CatalogFilesOf(const ParsedArgs& args) {
    // Without this test "." would be whatever directory the user is in, and its files would be
    // listed as the user's catalogs.
    if (!args.inCatalogDirectory) return {};
    return ListCatalogFiles(".");
}

std::string NoCatalogsMessage(const ParsedArgs& args) {
    return "no catalogs in " + Shown(args.catalogDirectory);
}

namespace {

// A catalog named by its path: the directory it is in and its file name.
CatalogRef CatalogByPath(const std::string& path) {
    PathParts parts = SplitPath(path);
    CatalogRef ref;
    ref.directory = std::move(parts.directory);
    ref.fileName = std::move(parts.name);
    ref.byPath = true;
    return ref;
}

}  // namespace

CatalogRef ExistingCatalog(const ParsedArgs& args, const std::string& name, bool exactlyOne) {
    CatalogRef ref;
    if (NamesCatalogPath(name)) {
        ref = CatalogByPath(name);
        struct stat st;
        if (::stat(name.c_str(), &st) != 0)
            throw CommandError("no catalog file " + Shown(name) + ": " + std::strerror(errno));
        if (!S_ISREG(st.st_mode)) throw CommandError(Shown(name) + " is not a catalog file");
        return ref;
    }
    if (!args.inCatalogDirectory) throw CommandError(NoCatalogsMessage(args));
    struct stat st;
    // "no catalogs" is said only when the directory is empty of them and no directory called
    // NAME.rvc stands there. In other cases the lookup below words the error.
    if (!FindCatalogFile(name) && ListCatalogFiles(".").empty() &&
        !(::stat((name + kCatalogExtension).c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        throw CommandError(NoCatalogsMessage(args));
    ref.fileName = exactlyOne ? OnlyCatalogFile(name) : ExistingCatalogFile(name);
    return ref;
}

std::optional<IndexSession> IndexFor(const CatalogRef& ref) {
    std::optional<IndexSession> index;
    if (!ref.byPath) {
        // "." is the catalog directory here, since a catalog given by name was found from inside
        // it.
        index.emplace(".");
        return index;
    }
    // Only an index that is there and can be written: a read-only one
    // would only say so, and the figures of one catalog are quickly
    // computed again.
    const std::string indexPath = JoinPath(ref.directory, kIndexFileName);
    // Both the index file and its directory must be writable; otherwise the result is empty and
    // the caller records nothing.
    if (::access(indexPath.c_str(), W_OK) == 0 && ::access(ref.directory.c_str(), W_OK) == 0)
        index.emplace(ref.directory);
    return index;
}

CatalogRef CatalogToWrite(const ParsedArgs& args, const std::string& name, bool* exists) {
    CatalogRef ref;
    if (NamesCatalogPath(name)) {
        ref = CatalogByPath(name);
        // lstat does not follow links, so a link to nothing counts as there, while ExistingCatalog
        // would call it missing.
        struct stat st;
        *exists = ::lstat(name.c_str(), &st) == 0;
    } else {
        // This also changes into the new directory, so the lookups below work in the right place
        // although args.inCatalogDirectory still says false.
        if (!args.inCatalogDirectory) CreateCatalogDirectory(args.catalogDirectory);
        if (const auto file = FindCatalogFile(name)) {
            // The spelling on disk is kept, so writing replaces that file and adds no second one
            // that differs in case.
            ref.fileName = *file;
            *exists = true;
        } else {
            struct stat st;
            // Tested before the name itself, as a file cannot be renamed over a directory and the
            // message can name the real obstacle.
            if (::stat((name + kCatalogExtension).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                throw CommandError(Shown(name + kCatalogExtension) +
                                   " is a directory, not a catalog; nothing was written");
            if (!IsValidCatalogName(name))
                throw CommandError(
                    "'" + Shown(name) +
                    "' cannot name a new catalog: use letters, digits and $%'+-@{}~`!#()&_, "
                    "no '/' and no leading '.'");
            ref.fileName = name + kCatalogExtension;
        }
    }
    return ref;
}

}  // namespace ravlin::cli
