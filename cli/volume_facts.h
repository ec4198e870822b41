// The volume facts a catalog recorded at scan time ("info" and the root),
// read once for `info` in either of its forms (text or JSON).
#pragma once

#include <cstdint>
#include <string>

#include "catalog/catalog.h"

namespace ravlin::cli {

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

}  // namespace ravlin::cli
