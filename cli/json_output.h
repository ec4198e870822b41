// The JSON Lines forms of list, ls and info (--json): every figure a
// number, dates in ISO 8601, texts as the entry record writes them (exact
// bytes when UTF-8, else the displayed form and the bytes in hex). find's
// form is in hit_output.h; the record itself in catalog/entry_record.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "catalog/catalog.h"
#include "catalog/volume_facts.h"

namespace ravlin::cli {

// One line of `list`: "catalog", "disk_kilobytes" (null when the list shows
// none), "free_kilobytes", "saved" (the catalog file's stamp as
// YYYY-MM-DDTHH:MM:SS, null when there is none).
std::string CatalogRowJson(const std::string& name, const VolumeKilobytes& kilobytes,
                           uint32_t stamp);

// The lines of `ls`: one record per subdirectory (in the order given; its
// "size" and "date" are the bytes and the newest date below it, with
// "kilobytes", "subdirs" and "files" as the text shows them), then one per
// file of directory d, in the order of files.
std::string DirectoryListingJson(const OpenCatalog& catalog, int32_t d,
                                 std::span<const int32_t> children, const View& files);

// The line of `info`.
std::string VolumeFactsJson(const std::string& catalogFile, const VolumeFacts& facts);

}  // namespace ravlin::cli
