// The export of a catalog as records for other programs: CSV or JSON Lines,
// one record (catalog/entry_record.h) per directory and per file, in the
// order of the text listing (each directory before its files, then its
// subdirectories depth-first in name order). A directory's "size" and
// "date" are the bytes and the newest date of the files below it.
//
// Rows are formatted and written as they come, so memory does not grow
// with the catalog beyond what the open catalog already holds. A failed
// write is reported by the return value (errno holds the cause).
#pragma once

#include <cstdio>
#include <string_view>

#include "catalog/catalog.h"

namespace ravlin {

enum class RecordFormat { Csv, JsonLines };

// Writes every record of catalog, named catalogName in the records, to
// out. Returns false when a write failed.
bool WriteRecords(const OpenCatalog& catalog, std::string_view catalogName, RecordFormat format,
                  std::FILE* out);

}  // namespace ravlin
