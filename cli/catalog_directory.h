// Where the command line and the window keep their catalogs, and how a
// command finds the catalog it is given.
//
// The catalog directory is DIR of "-C DIR", else $RAVLIN_DIR, else
// $XDG_DATA_HOME/ravlin (~/.local/share/ravlin when XDG_DATA_HOME is unset
// or not an absolute path). The process changes into it before a command
// runs, when it exists; only a scan of a catalog given by name and the
// window create it. Paths in the other arguments (ROOT, -o FILE, a catalog
// named by its path) are first made absolute against the directory the user
// typed them in, so they mean the same with and without -C.
//
// Wherever a catalog NAME is expected, a text ending in ".rvc" (any letter
// case) is the path of a catalog file; any other text names a catalog of
// the catalog directory. Errors are thrown as CommandError.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/catalog_access.h"
#include "cli/command_line.h"

namespace ravlin::cli {

struct CatalogDirectory {
    std::string path;    // absolute and lexically normal
    std::string source;  // how it was chosen, for the help: "-C", "$RAVLIN_DIR", ...
};

// The catalog directory from the -C option (nullptr when not given) and the
// environment; relative texts are taken from typedIn.
CatalogDirectory ChooseCatalogDirectory(const std::string* option, const std::string& typedIn);

// Changes into the catalog directory when it exists and returns true;
// returns false when it does not exist (the process stays where it is).
// Throws when it exists but cannot be entered, or is not a directory.
bool EnterCatalogDirectory(const std::string& path);

// Creates the catalog directory with its missing parents (mode 0700, as the
// XDG rules ask for the directories they name) and changes into it.
void CreateCatalogDirectory(const std::string& path);

// Makes the paths of a parsed command absolute against typedIn: the ROOT
// argument (normalised as scan roots are), every FILE value and every NAME
// that names a catalog by its path.
void ResolveTypedPaths(ParsedArgs* parsed, const std::string& typedIn);

// Whether a NAME argument is the path of a catalog file: it ends in ".rvc"
// in any letter case.
bool NamesCatalogPath(std::string_view name);

// A catalog a command works on: the directory that holds it ("." for the
// catalog directory) and its file name there, as on disk.
struct CatalogRef {
    std::string directory = ".";
    std::string fileName;
    bool byPath = false;  // named by its path rather than by its name

    std::string Path() const;
    // How messages name it: the file name, or the whole path when the
    // user gave one.
    std::string Shown() const;
    // The catalog's name: its file name without the directory and ".rvc".
    std::string Name() const;
};

// The existing catalog that name names: a path ending in ".rvc", or a
// catalog of the catalog directory found as ExistingCatalogFile finds it
// (OnlyCatalogFile when exactlyOne, for a command that deletes it). Throws
// "no catalogs in DIR" when the catalog directory holds none, and a message
// naming what was missing otherwise.
CatalogRef ExistingCatalog(const ParsedArgs& args, const std::string& name,
                           bool exactlyOne = false);

// The catalog a command that writes one (scan, import) writes: a path
// ending in ".rvc", or the catalog name in the catalog directory, which is
// created when missing (an existing catalog is found as
// ExistingCatalogFile finds it). *exists tells whether it is there now.
// Throws CommandError for a name that cannot name a new catalog.
CatalogRef CatalogToWrite(const ParsedArgs& args, const std::string& name, bool* exists);

// The catalog files of the catalog directory (empty when it does not
// exist), and the message for when there are none.
std::vector<std::string> CatalogFilesOf(const ParsedArgs& args);
std::string NoCatalogsMessage(const ParsedArgs& args);

// The index a command that changed the catalog ref records it in: the
// catalog directory's (opened or created), or for a catalog named by its
// path, the index of its directory when that exists and can be written;
// nothing else, so that no index is created beside such a catalog.
std::optional<IndexSession> IndexFor(const CatalogRef& ref);

}  // namespace ravlin::cli
