// JSON Lines for list, ls and info. See json_output.h.
#include "cli/json_output.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "catalog/entry_record.h"
#include "text/dos_date.h"

namespace ravlin::cli {

namespace {

using Json = nlohmann::ordered_json;

// A DOS date and time as YYYY-MM-DDTHH:MM:SS.
std::string IsoDateTime(uint16_t date, uint16_t time) {
    // DOS time packs the hour, the minute and half the seconds into 5, 6 and 5 bits, so seconds
    // come out even: 0x6D2F is 13, 41 and 15, written T13:41:30.
    const DosTime t = DosTime::Unpack(time);
    char text[16];
    std::snprintf(text, sizeof text, "T%02d:%02d:%02d", t.hour, t.minute, t.second);
    return IsoDate(date) + text;
}

// For disk sizes, where zero means that no figure is known. Free space doesn't go through here,
// because zero is a real value for a full disk.
Json NumberOrNull(uint64_t value) {
    return value == 0 ? Json(nullptr) : Json(value);
}

}  // namespace

std::string CatalogRowJson(const std::string& name, const VolumeKilobytes& kilobytes,
                           uint32_t stamp) {
    // An ordered_json object keeps its keys in the order they are added, so the order of these
    // statements is the order in the output.
    Json row = Json::object();
    PutText(row, "catalog", name);
    row["disk_kilobytes"] = NumberOrNull(kilobytes.sizeKilobytes);
    row["free_kilobytes"] = kilobytes.freeKilobytes;
    // The date is the high half of the stamp and the time the low half: 0x58216D2F splits into
    // 0x5821 and 0x6D2F, giving 2024-01-01T13:41:30. Only the date decides on null, so a time
    // without a date is dropped.
    const auto date = static_cast<uint16_t>(stamp >> 16);
    row["saved"] =
        date == 0 ? Json(nullptr) : Json(IsoDateTime(date, static_cast<uint16_t>(stamp & 0xFFFF)));
    // Without an indent, dump writes a single line and escapes line breaks inside texts, so the
    // newline added here is the only one in the record.
    return row.dump() + "\n";
}

std::string DirectoryListingJson(const OpenCatalog& catalog, int32_t d,
                                 std::span<const int32_t> children, const View& files) {
    const CatalogProperties& p = Props();
    const DirTotals& totals = catalog.Totals();
    const std::string catalogName = CatalogBaseName(catalog.FileName());
    std::string out;
    // Each child is an index into the directory rows and the totals alike, so both must come from
    // the same catalog.
    for (int32_t child : children) {
        const std::string name = p.name(catalog.Dirs()[child]).GetString();
        AppendJsonRecord({catalogName, catalog.DirectoryPath(child), name, EntryType::Directory,
                          totals.bytes[child], totals.newestDate[child]},
                         out,
                         {{"kilobytes", totals.kilobytes[child]},
                          {"subdirs", totals.subdirCount[child]},
                          {"files", totals.fileCount[child]}});
    }
    // The same for every file below, so it is made once. File names are appended without a
    // separator, which means the path has to end in one already.
    const std::string directoryPath = catalog.DirectoryPath(d);
    const int32_t count = files.GetSize();
    for (int32_t f = 0; f < count; ++f) {
        const Row row = files[f];
        const std::string name = p.name(row).GetString();
        AppendJsonRecord({catalogName, directoryPath + name, name, EntryType::File,
                          FullFileSize(row), static_cast<uint16_t>(p.date(row).GetInt())},
                         out);
    }
    return out;
}

std::string VolumeFactsJson(const std::string& catalogFile, const VolumeFacts& facts) {
    Json object = Json::object();
    PutText(object, "catalog", CatalogBaseName(catalogFile));
    PutText(object, "file", catalogFile);
    PutText(object, "root", facts.root);
    object["whole_volume"] = facts.wholeVolume;
    PutText(object, "volume_root", facts.volumeRoot);
    PutText(object, "label", facts.label);
    PutText(object, "file_system", facts.fileSystem);
    // A size of zero becomes null, while the free figures below stay plain numbers even at zero.
    object["disk_bytes"] = NumberOrNull(facts.SizeBytes());
    object["disk_kilobytes"] = NumberOrNull(facts.kilobytes.sizeKilobytes);
    object["free_bytes"] = facts.FreeBytes();
    object["free_kilobytes"] = facts.kilobytes.freeKilobytes;
    object["sectors_per_cluster"] = facts.sectorsPerCluster;
    object["bytes_per_sector"] = facts.bytesPerSector;
    object["free_clusters"] = facts.freeClusters;
    object["total_clusters"] = facts.totalClusters;
    object["drive_type"] = facts.driveType;
    object["drive_type_name"] = facts.DriveTypeName();
    object["serial"] = facts.serial;
    object["max_name_length"] = facts.maxNameLength;
    object["flags"] = facts.flags;
    return object.dump() + "\n";
}

}  // namespace ravlin::cli
