// Helpers the commands share: finding catalogs by name, resolving a path
// inside a catalog, the index for one run, and replacing an output file
// only once it is completely written.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "catalog/catalog.h"
#include "catalog/catalog_index.h"

namespace ravlin::cli {

// The file of the existing catalog called name (found as DOS find-first
// would, letter case ignored when there is no exact match). Throws
// CommandError when there is none.
std::string ExistingCatalogFile(const std::string& name);

// The "dirs" row of path inside the catalog: empty for the root, a path
// below the root ("a/b"), or a full path that starts with the root. Each
// component matches exactly, or else ignoring letter case. Throws
// CommandError when there is no such directory.
int32_t ResolveDirectory(const OpenCatalog& catalog, const std::string& path);

// The catalog index for one command: its notice is shown once on standard
// error, and Commit says on standard error when the index could not be
// written (busy) and goes on.
class IndexSession {
  public:
    IndexSession();
    CatalogIndex* operator->() { return index_.get(); }
    void Commit();

  private:
    std::unique_ptr<CatalogIndex> index_;
};

// Writes target through write (false: failed, errno set) into a temporary
// file beside it, then renames it over target. A symbolic link is followed
// (the link stays, the file it points to is replaced); a target that is not
// a regular file, such as a device or a named pipe, is written in place.
// Throws CommandError.
void WriteFileReplacing(const std::string& target, const std::function<bool(std::FILE*)>& write);

}  // namespace ravlin::cli
