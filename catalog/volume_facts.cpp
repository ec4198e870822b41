// Reading a catalog's volume facts. See volume_facts.h.
#include "catalog/volume_facts.h"

#include <cstdio>

#include "catalog/number64.h"
#include "text/ascii.h"

namespace ravlin {

namespace {

// clusters x sectors per cluster x bytes per sector; 0 for figures that are
// negative or whose product does not fit (a damaged "info").
uint64_t ClusterBytes(int32_t clusters, int32_t sectorsPerCluster, int32_t bytesPerSector) {
    // This must come before the casts below, which would turn a negative figure into a huge
    // unsigned one.
    if (clusters <= 0 || sectorsPerCluster <= 0 || bytesPerSector <= 0) return 0;
    uint64_t bytes = 0;
    // Two positive 32-bit figures always fit in 64 bits, so it is the second product that can
    // overflow. 1,000,000 clusters of 8 sectors of 512 bytes give 4,096,000,000.
    if (__builtin_mul_overflow(static_cast<uint64_t>(clusters),
                               static_cast<uint64_t>(sectorsPerCluster), &bytes) ||
        __builtin_mul_overflow(bytes, static_cast<uint64_t>(bytesPerSector), &bytes))
        return 0;
    return bytes;
}

}  // namespace

const char* VolumeFacts::DriveTypeName() const {
    // The position in the table is the recorded type number, so the order matters, and the bound
    // of 6 below must move with the table's length.
    static const char* const kinds[] = {
        "unknown", "no root directory", "removable", "fixed", "remote", "CD-ROM", "RAM disk"};
    return driveType >= 0 && driveType <= 6 ? kinds[driveType] : "unknown";
}

uint64_t VolumeFacts::FreeBytes() const {
    return ClusterBytes(freeClusters, sectorsPerCluster, bytesPerSector);
}

uint64_t VolumeFacts::SizeBytes() const {
    // Keeps the byte figure in step with the kilobyte one: when that is 0, the cluster figures are
    // not used either.
    if (kilobytes.sizeKilobytes == 0) return 0;
    return ClusterBytes(totalClusters, sectorsPerCluster, bytesPerSector);
}

VolumeFacts ReadVolumeFacts(const OpenCatalog& catalog) {
    static const IntProperty i("i");
    static const StringProperty s("s");
    // Each row of "info" carries a number and a text that have nothing to do with each other: row
    // 0 holds the sectors per cluster in i and the volume root in s.
    const View& info = catalog.Info();
    // Rows past the end read as 0 or as empty text. An "info" of three rows gives all three texts,
    // but 0 from the total clusters on.
    auto number = [&](int32_t row) { return info.GetSize() > row ? i(info[row]).GetInt() : 0; };
    auto text = [&](int32_t row) {
        return info.GetSize() > row ? s(info[row]).GetString() : std::string();
    };
    VolumeFacts facts;
    if (catalog.Dirs().GetSize() > 0) facts.root = Props().name(catalog.Dirs()[0]).GetString();
    facts.volumeRoot = text(0);
    facts.label = text(1);
    facts.fileSystem = text(2);
    facts.wholeVolume = CoversWholeVolume(catalog.Dirs(), info);
    facts.kilobytes = ComputeVolumeKilobytes(info, catalog.Dirs());
    facts.sectorsPerCluster = number(0);
    facts.bytesPerSector = number(1);
    facts.freeClusters = number(2);
    facts.totalClusters = number(3);
    facts.driveType = number(4);
    // The cast keeps the bits, so a serial stored as -1 prints as FFFF-FFFF.
    facts.serial = static_cast<uint32_t>(number(5));
    facts.maxNameLength = number(6);
    facts.flags = static_cast<uint32_t>(number(7));
    return facts;
}

std::vector<std::pair<std::string, std::string>> VolumeFactLines(
    const VolumeFacts& facts, const std::function<std::string(const std::string&)>& shown) {
    char serial[16];
    // The high half comes first: 0x1A2B3C4D is shown as 1A2B-3C4D.
    std::snprintf(serial, sizeof serial, "%04X-%04X", facts.serial >> 16, facts.serial & 0xFFFF);
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%X", facts.flags);
    const VolumeKilobytes& k = facts.kilobytes;
    auto kilobytes = [](uint64_t value) { return std::string(Trim(FormatKilobytes64(value))); };
    // A disk size of 0 shows as "-", while free space of 0 is printed as a figure.
    return {
        {"Root:", shown(facts.root)},
        {"Whole volume:", facts.wholeVolume ? "yes" : "no"},
        {"Volume root:", shown(facts.volumeRoot)},
        {"Label:", shown(facts.label)},
        {"File system:", shown(facts.fileSystem)},
        {"Disk size:", k.sizeKilobytes ? kilobytes(k.sizeKilobytes) : "-"},
        {"Free:", kilobytes(k.freeKilobytes)},
        {"Sectors per cluster:", std::to_string(facts.sectorsPerCluster)},
        {"Bytes per sector:", std::to_string(facts.bytesPerSector)},
        {"Free clusters:", std::to_string(facts.freeClusters)},
        {"Total clusters:", std::to_string(facts.totalClusters)},
        {"Drive type:", std::to_string(facts.driveType) + " (" + facts.DriveTypeName() + ")"},
        {"Serial number:", serial},
        {"Max name length:", std::to_string(facts.maxNameLength)},
        {"Flags:", flags},
    };
}

}  // namespace ravlin
