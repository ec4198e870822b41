// The volume facts a catalog recorded at scan time ("info" and the root),
// read once for the command line's `info` (text or JSON) and the window's
// Properties of a catalog, which list them in the same lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog.h"

namespace ravlin {

struct VolumeFacts {
    std::string root;        // the scan root as recorded ("dirs" row 0)
    std::string volumeRoot;  // "info" texts, raw bytes
    std::string label;
    std::string fileSystem;
    bool wholeVolume = false;
    VolumeKilobytes kilobytes;  // sizeKilobytes 0: not shown
    int32_t sectorsPerCluster = 0;
    int32_t bytesPerSector = 0;
    int32_t freeClusters = 0;
    int32_t totalClusters = 0;
    int32_t driveType = 0;
    uint32_t serial = 0;
    int32_t maxNameLength = 0;
    uint32_t flags = 0;

    // "fixed", "removable", ... ("unknown" for a type outside the table).
    const char* DriveTypeName() const;
    // Free space and disk size in bytes from the cluster figures (0 when
    // negative; disk size 0 when it is not shown).
    uint64_t FreeBytes() const;
    uint64_t SizeBytes() const;
};

VolumeFacts ReadVolumeFacts(const OpenCatalog& catalog);

// The facts as lines of a label and a value, in the order `info` lists them
// (from "Root:" on). shown makes a stored text (a root, the label, the file
// system's name) fit for display.
std::vector<std::pair<std::string, std::string>> VolumeFactLines(
    const VolumeFacts& facts, const std::function<std::string(const std::string&)>& shown);

}  // namespace ravlin
