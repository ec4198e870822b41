// The plain-text listing of a catalog: the title line, then every directory
// depth-first (subdirectories in name order) with its full path and its
// files in stored order, one line each with size, date and name, and a
// closing "Done.".
//
// Lines end with LF; names are written as UTF-8 (names that are not valid
// UTF-8, such as Windows-1252 names from catalogs written on Windows, are
// decoded first) with control characters escaped, so one entry is always
// one line. Memory does not grow with the catalog: only the work list of
// directory indexes is held. A failed write is reported by the return value
// (errno holds the cause).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "catalog/catalog.h"

namespace ravlin {

// Writes the listing of catalog to out, under the given title (the window
// title of the catalog). Returns false when a write failed.
bool WriteListing(const OpenCatalog& catalog, const std::string& title, std::FILE* out);

// Calls visit with every "dirs" row in the listing's order (depth-first,
// pre-order, subdirectories in name order) while it returns true.
void ForEachDirectoryInListingOrder(const OpenCatalog& catalog,
                                    const std::function<bool(int32_t)>& visit);

}  // namespace ravlin
