// Helpers the commands share: finding catalogs by name, resolving a path
// inside a catalog, and the index for one run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/catalog_index.h"

namespace ravlin::cli {

// The file of the existing catalog called name in the catalog directory,
// the current one (found as DOS find-first would, letter case ignored when
// there is no exact match). Throws CommandError when there is none.
std::string ExistingCatalogFile(const std::string& name);

// The "dirs" row of path inside the catalog: empty for the root, a path
// below the root ("a/b"), or a full path that starts with the root. Each
// component matches exactly (its bytes, or as it is shown: MatchTypedName),
// or else ignoring letter case. Throws CommandError when there is no such
// directory.
int32_t ResolveDirectory(const OpenCatalog& catalog, const std::string& path);

// The catalog index of directory for one command: its notice is shown once
// on standard error, and Commit says on standard error when the index could
// not be written (busy) and goes on.
class IndexSession {
  public:
    explicit IndexSession(const std::string& directory = ".");
    CatalogIndex* operator->() { return index_.get(); }
    void Commit();

  private:
    std::unique_ptr<CatalogIndex> index_;
};

// The file of the catalog called name for a command that deletes it: as
// ExistingCatalogFile, but when no file has exactly that name and several
// differ from it only in letter case, refuses and names them all.
std::string OnlyCatalogFile(const std::string& name);

struct ParsedArgs;

// The catalogs that --only names (by name, or by a path), each once, in
// the catalog list's order.
std::vector<std::string> OnlyCatalogs(const ParsedArgs& args);

// A size with a unit: digits, an optional fraction, and k, M, G or T
// (powers of 1024), optionally followed by B or iB. False when the text is
// not one or the size does not fit.
bool ParseSizeWithUnit(const std::string& text, int64_t* bytes);

// Writes what changed from the catalog oldViews (called oldName) to
// newViews as the diff command does, in text or JSON Lines; returns 0 when
// they are equal, 1 when they differ.
int DiffCatalogs(const std::string& oldName, CatalogViews oldViews, const std::string& newName,
                 CatalogViews newViews, bool json);

}  // namespace ravlin::cli
