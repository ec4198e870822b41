// The export of a catalog in the JSON form that ncdu writes (`ncdu -o`), so
// that `ncdu -f FILE` browses a catalog in a terminal and `ravlin import`
// reads it back.
//
// [1,2,{"progname":"ravlin","timestamp":T}, root], where a directory is an
// array of its own object ({"name": ...}), its files in stored order (an
// object each: "name", "asize" the full size, "dsize" the same, since the
// disk's blocks are not recorded, and "mtime" the file's date at local
// midnight, left out for a file without a date) and its subdirectories in
// name order, depth-first. The root's name is the catalog's root. Names go
// out as their stored bytes, with '"', '\' and control characters escaped
// (bytes that are not UTF-8 stay as they are, as ncdu writes them), so an
// import gives back the same directories, files, sizes and dates.
//
// Memory: the stack of open directories, and the text gathered before it is
// written. A failed write is reported by the return value (errno holds the
// cause). Threading: one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "catalog/catalog.h"

namespace ravlin {

// Writes catalog to out; timestamp (seconds since 1970) is the export's
// "timestamp", when the tree was scanned. Returns false when a write failed.
bool WriteNcduExport(const OpenCatalog& catalog, int64_t timestamp, std::FILE* out);

// Appends text as a JSON string, with quotes, as ncdu writes names.
void AppendNcduString(std::string_view text, std::string& out);

}  // namespace ravlin
