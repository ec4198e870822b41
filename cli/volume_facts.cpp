// Reading a catalog's volume facts. See volume_facts.h.
#include "cli/volume_facts.h"

namespace ravlin::cli {

namespace {

// clusters x sectors per cluster x bytes per sector; 0 for figures that are
// negative or whose product does not fit (a damaged "info").
uint64_t ClusterBytes(int32_t clusters, int32_t sectorsPerCluster, int32_t bytesPerSector) {
    // Every figure has to be positive before the casts below, since a negative one would become a
    // huge unsigned number.
    if (clusters <= 0 || sectorsPerCluster <= 0 || bytesPerSector <= 0) return 0;
    uint64_t bytes = 0;
    // Two positive 32-bit figures multiply to less than 2^62, so only the second product can
    // overflow. For example, 1000 clusters of 8 sectors of 512 bytes give 8000, then 4096000.
    if (__builtin_mul_overflow(static_cast<uint64_t>(clusters),
                               static_cast<uint64_t>(sectorsPerCluster), &bytes) ||
        __builtin_mul_overflow(bytes, static_cast<uint64_t>(bytesPerSector), &bytes))
        return 0;
    return bytes;
}

}  // namespace

const char* VolumeFacts::DriveTypeName() const {
    static const char* const kinds[] = {
        "unknown", "no root directory", "removable", "fixed", "remote", "CD-ROM", "RAM disk"};
    // The type is taken from the catalog unchecked, so both bounds guard the table: -1 or 7 would
    // index outside its seven entries.
    return driveType >= 0 && driveType <= 6 ? kinds[driveType] : "unknown";
}

uint64_t VolumeFacts::FreeBytes() const {
    return ClusterBytes(freeClusters, sectorsPerCluster, bytesPerSector);
}

uint64_t VolumeFacts::SizeBytes() const {
    // FreeBytes has no such test, so free space can be reported while the size is 0.
    if (kilobytes.sizeKilobytes == 0) return 0;
    return ClusterBytes(totalClusters, sectorsPerCluster, bytesPerSector);
}

VolumeFacts ReadVolumeFacts(const OpenCatalog& catalog) {
    static const IntProperty i("i");
    static const StringProperty s("s");
    const View& info = catalog.Info();
    // A row that "info" does not have reads as 0 here and as an empty text below. Rows 0 to 2 are
    // read twice, once for a text and once for a number.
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
    facts.serial = static_cast<uint32_t>(number(5));
    facts.maxNameLength = number(6);
    facts.flags = static_cast<uint32_t>(number(7));
    return facts;
}

}  // namespace ravlin::cli
