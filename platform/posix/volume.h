// What the catalog's "info" view records about the volume that holds a scan
// root, as plain data: the cluster figures from statvfs, the drive kind, the
// label and serial number udev publishes, the file-system name, its limits
// and flags, the volume root (the mount point) and whether the file system
// ignores letter case (the scanner recases all-capital names only there).
//
// Sources: the mount table (/proc/self/mountinfo), /sys for the block
// device's removable flag and bus, and /dev/disk/by-label and by-uuid. All
// three locations are injectable so tests can feed prepared trees.
//
// Errors: nothing is thrown; a figure that cannot be obtained is 0 and a
// text that cannot be obtained is empty. Safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ravlin {

// Drive kinds, numbered as the catalog's "info" view stores them.
enum DriveKind : int32_t {
    kDriveUnknown = 0,
    kDriveNoRoot = 1,
    kDriveRemovable = 2,
    kDriveFixed = 3,
    kDriveRemote = 4,
    kDriveCdRom = 5,
    kDriveRamDisk = 6,
};

struct VolumeSources {
    std::string mountInfo = "/proc/self/mountinfo";
    std::string sys = "/sys";
    std::string devDisk = "/dev/disk";
};

struct VolumeInfo {
    // The mount point holding the root, ending in "/" ("/" stays "/"). For
    // a root that is not an absolute path (a DOS form such as "C:\DATA") the
    // text before its first backslash followed by a backslash ("C:\"), and
    // every other field stays empty or 0.
    std::string root;
    bool isMountPoint = false;  // the scan root is itself that mount point

    // Cluster figures below 2^31 each (see FitClusterCounts).
    uint32_t sectorsPerCluster = 0;
    uint32_t bytesPerSector = 0;
    uint32_t freeClusters = 0;
    uint32_t totalClusters = 0;

    int32_t driveKind = kDriveUnknown;
    uint32_t serialNumber = 0;
    std::string label;           // as udev names it, escapes decoded
    std::string fileSystem;      // from the mount table: "ext4", "vfat", ...
    uint32_t maxNameLength = 0;  // f_namemax
    uint32_t flags = 0;          // f_flag (ST_RDONLY, ST_NOSUID, ...)
    bool ignoresCase = false;    // vfat, exfat, msdos, iso9660 without Rock Ridge
};

// Queries the volume that holds root. A root that does not exist gives
// kind kDriveNoRoot and the mount point that would hold it, nothing else.
VolumeInfo QueryVolume(const std::string& root, const VolumeSources& sources = {});

// The drive kind alone (see DriveKind).
int32_t GetDriveKind(const std::string& root, const VolumeSources& sources = {});

struct ClusterCounts {
    uint32_t sectorsPerCluster = 0;
    uint32_t freeClusters = 0;
    uint32_t totalClusters = 0;
};

// The "info" numbers are signed 32-bit, so while either count is 2^31 or
// more, the sectors per cluster are doubled and both counts halved; the
// products (the byte figures) stay right.
ClusterCounts FitClusterCounts(uint64_t sectorsPerCluster, uint64_t freeClusters,
                               uint64_t totalClusters);

// Decodes udev's \xNN escapes in a /dev/disk link name.
std::string DecodeUdevName(std::string_view name);

// A volume serial from a file-system UUID: the 32 bits of a FAT "XXXX-XXXX",
// the first 32 bits of a longer one (its first eight hex digits).
uint32_t SerialFromUuid(std::string_view uuid);

// Whether the file system ignores letter case in names.
bool FileSystemIgnoresCase(std::string_view fileSystem, std::string_view superOptions);

}  // namespace ravlin
