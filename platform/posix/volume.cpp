// Volume queries for the catalog's "info" view (see volume.h).
#include "platform/posix/volume.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/posix/mount_table.h"
#include "platform/posix/root_path.h"
#include "text/ascii.h"
#include "text/path.h"

namespace ravlin {

namespace {

namespace fs = std::filesystem;

// Network file systems, also when they come through FUSE ("fuse.sshfs").
constexpr std::string_view kRemoteFileSystems[] = {
    "nfs",  "nfs4",  "cifs",      "smb3",   "smbfs", "ncpfs",  "afs",  "9p",      "ceph",
    "coda", "davfs", "glusterfs", "lustre", "sshfs", "rclone", "s3fs", "gcsfuse", "curlftpfs",
};

// A single leading "fuse." is dropped before an exact comparison, so "fuse.sshfs" is looked up as
// "sshfs", while "fuseblk" has no such prefix and counts as local.
bool IsRemoteFileSystem(std::string_view type) {
    if (type.starts_with("fuse.")) type.remove_prefix(5);
    for (std::string_view remote : kRemoteFileSystems) {
        if (type == remote) return true;
    }
    return false;
}

// The block device behind a mount, as far as the system tells.
struct BlockDevice {
    bool present = false;  // /sys knows the device
    unsigned major = 0;
    unsigned minor = 0;
    std::string kernelName;  // "sdb1", "mmcblk0p1", "dm-0"
    fs::path sysPath;        // its folder under /sys/devices
};

// The numbers and the /sys details are filled separately. When /sys has no entry, present stays
// false but major and minor are kept, so FindDiskLink can still match by number while
// KindOfBlockDevice answers kDriveUnknown.
BlockDevice FindBlockDevice(const MountEntry& mount, const VolumeSources& sources) {
    BlockDevice device;
    device.major = mount.major;
    device.minor = mount.minor;
    // File systems such as btrfs report an anonymous device number; the
    // mount source then names the block device.
    if (device.major == 0 && mount.source.starts_with('/')) {
        struct stat status {};
        if (stat(mount.source.c_str(), &status) == 0 && S_ISBLK(status.st_mode)) {
            device.major = ::major(status.st_rdev);
            device.minor = ::minor(status.st_rdev);
        }
    }
    if (device.major == 0) return device;
    std::error_code error;
    const fs::path link = fs::path(sources.sys) / "dev" / "block" /
                          (std::to_string(device.major) + ":" + std::to_string(device.minor));
    // The entry under dev/block is a link such as "8:17". Resolving it gives the real device
    // folder, whose last part is the kernel name and whose parent, for a partition, is the folder
    // of the whole disk.
    device.sysPath = fs::canonical(link, error);
    if (error) return device;
    device.present = true;
    device.kernelName = device.sysPath.filename().string();
    return device;
}

// A file that is missing or unreadable gives an empty string rather than an error;
// KindOfBlockDevice relies on that to move on to the parent folder.
std::string ReadFirstLine(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

int32_t KindOfBlockDevice(const BlockDevice& device, const VolumeSources& sources) {
    if (!device.present) return kDriveUnknown;
    // A partition has no removable flag of its own; its disk has.
    std::string removable = ReadFirstLine(device.sysPath / "removable");
    // For a partition at ".../sdb/sdb1" the first read finds nothing, and this one reads
    // ".../sdb/removable".
    if (removable.empty()) removable = ReadFirstLine(device.sysPath.parent_path() / "removable");
    if (removable == "1") return kDriveRemovable;
    std::error_code error;
    // The /sys root is cut off before the bus search, so a prepared tree in a folder like
    // "/tmp/usb-tree" does not make its devices look like USB ones. If the root cannot be
    // resolved, the whole path is searched.
    const fs::path sysRoot = fs::canonical(sources.sys, error);
    std::string devicePath = device.sysPath.string();
    if (!error && devicePath.starts_with(sysRoot.string())) {
        devicePath.erase(0, sysRoot.string().size());
    }
    // Disks on USB often report "0" in their removable flag, so the bus decides as well. The
    // leading slash ties the match to the start of a path part, such as "usb1" or "mmc_host".
    if (devicePath.find("/usb") != std::string::npos ||
        devicePath.find("/mmc") != std::string::npos) {
        return kDriveRemovable;
    }
    return kDriveFixed;
}

// The file-system type is tested before the device: a disc format counts as a CD-ROM whatever
// device it lies on, and network and memory file systems have no block device to ask about.
int32_t KindOfMount(const MountEntry& mount, const BlockDevice& device,
                    const VolumeSources& sources) {
    const std::string& type = mount.fileSystem;
    if (type == "iso9660" || type == "udf") return kDriveCdRom;
    if (IsRemoteFileSystem(type)) return kDriveRemote;
    if (type == "tmpfs" || type == "ramfs") return kDriveRamDisk;
    return KindOfBlockDevice(device, sources);
}

// The decoded name of the /dev/disk/<folder> link that points at the device.
std::string FindDiskLink(const VolumeSources& sources, const char* folder,
                         const BlockDevice& device) {
    if (device.major == 0) return {};
    std::error_code error;
    // The error_code overloads keep a missing or unreadable folder from throwing; the error ends
    // the loop and the result is empty.
    for (fs::directory_iterator it(fs::path(sources.devDisk) / folder, error), end;
         !error && it != end; it.increment(error)) {
        const fs::path& link = it->path();
        std::error_code linkError;
        const fs::path target = fs::read_symlink(link, linkError);
        // The cheap test compares the last part of the link's target ("../../sdb1") with the
        // kernel name, without a stat call.
        bool matches =
            !linkError && !device.kernelName.empty() && target.filename() == device.kernelName;
        if (!matches) {
            struct stat status {};
            // When the names differ or the kernel name is unknown, stat follows the link and the
            // device numbers decide. This also covers devices that /sys did not describe.
            matches = stat(link.c_str(), &status) == 0 && S_ISBLK(status.st_mode) &&
                      ::major(status.st_rdev) == device.major &&
                      ::minor(status.st_rdev) == device.minor;
        }
        if (matches) return DecodeUdevName(link.filename().string());
    }
    return {};
}

// Without a mount table: the topmost folder on the same device.
std::string MountPointByDevice(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return "/";
    std::string current = path;
    while (current != "/") {
        const std::string parent = SplitPath(current).directory;
        struct stat parentStatus {};
        if (stat(parent.c_str(), &parentStatus) != 0 || parentStatus.st_dev != status.st_dev) break;
        current = parent;
    }
    return current;
}

std::string RealPath(const std::string& path) {
    // With a null buffer realpath allocates the result itself, so it must be released with free
    // once it has been copied.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return LexicallyNormalPath(path);
    std::string result = resolved;
    std::free(resolved);
    return result;
}

}  // namespace

ClusterCounts FitClusterCounts(uint64_t sectorsPerCluster, uint64_t freeClusters,
                               uint64_t totalClusters) {
    constexpr uint64_t kLimit = uint64_t{1} << 31;
    // Doubling 0 would leave it 0 while the counts shrink, and the scale would be lost.
    if (sectorsPerCluster == 0) sectorsPerCluster = 1;
    // With 8 sectors and 2^32 clusters in total, two rounds give 32 sectors and 2^30 clusters. An
    // odd count loses its remainder on halving. The bound on the sectors keeps the doubled value
    // below 2^31.
    while ((freeClusters >= kLimit || totalClusters >= kLimit) && sectorsPerCluster < kLimit / 2) {
        sectorsPerCluster *= 2;
        freeClusters /= 2;
        totalClusters /= 2;
    }
    ClusterCounts counts;
    // If the loop stopped at its sector bound, a count may still be too large; it is then capped
    // at 2^31 - 1, so the casts cannot cut off high bits.
    counts.sectorsPerCluster = static_cast<uint32_t>(std::min(sectorsPerCluster, kLimit - 1));
    counts.freeClusters = static_cast<uint32_t>(std::min(freeClusters, kLimit - 1));
    counts.totalClusters = static_cast<uint32_t>(std::min(totalClusters, kLimit - 1));
    return counts;
}

std::string DecodeUdevName(std::string_view name) {
    const auto hex = [](char c) { return HexDigitValue(static_cast<unsigned char>(c)); };
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        // An escape needs all four characters and two hex digits; anything else, including an
        // escape cut short at the end, is copied as it stands. "My\x20Disk" becomes "My Disk",
        // since 2 * 16 + 0 is 32, a space.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex(name[i + 2]) >= 0 &&
            hex(name[i + 3]) >= 0) {
            out += static_cast<char>(hex(name[i + 2]) * 16 + hex(name[i + 3]));
            // Together with the loop's own step this passes the four characters of the escape.
            i += 3;
            continue;
        }
        out += name[i];
    }
    return out;
}

// Digits are shifted in from the right and dashes skipped, so "1A2B-3C4D" gives 0x1A2B3C4D.
// Reading stops after eight digits or at the first other character; an empty text gives 0, which
// is also the value for no serial.
uint32_t SerialFromUuid(std::string_view uuid) {
    uint32_t serial = 0;
    int digits = 0;
    for (char c : uuid) {
        if (digits == 8) break;
        if (c == '-') continue;
        const int value = HexDigitValue(static_cast<unsigned char>(c));
        if (value < 0) break;
        serial = (serial << 4) | static_cast<uint32_t>(value);
        ++digits;
    }
    return serial;
}

bool FileSystemIgnoresCase(std::string_view fileSystem, std::string_view superOptions) {
    if (fileSystem == "vfat" || fileSystem == "exfat" || fileSystem == "msdos") return true;
    // Linux reports "norock" when a disc is read without Rock Ridge names.
    return fileSystem == "iso9660" && HasMountOption(superOptions, "norock");
}

VolumeInfo QueryVolume(const std::string& root, const VolumeSources& sources) {
    VolumeInfo info;
    if (root.empty() || root.front() != '/') {
        // Without a backslash find returns npos and substr keeps the whole text, so "C:" becomes
        // "C:\" just as "C:\DATA" does.
        info.root = root.substr(0, root.find('\\')) + "\\";
        return info;
    }
    struct stat status {};
    const bool exists = stat(root.c_str(), &status) == 0;
    // Links are resolved first, because a root reached through a link belongs to the mount of its
    // target. A missing root cannot be resolved and is only normalized as text.
    const std::string path = exists ? RealPath(root) : LexicallyNormalPath(root);
    const std::vector<MountEntry> table = ReadMountTable(sources.mountInfo);
    const MountEntry* mount = FindMount(table, path);
    // The mount table has the first say; without a match an existing path is climbed by device
    // number, and a missing one is put under "/".
    std::string point = mount ? mount->mountPoint : exists ? MountPointByDevice(path) : "/";
    while (point.size() > 1 && point.back() == '/') point.pop_back();
    info.root = point == "/" ? point : point + "/";
    if (!exists) {
        info.driveKind = kDriveNoRoot;
        return info;
    }
    // Both sides must be without a trailing slash here, which is why the slash is added to
    // info.root and not to point.
    info.isMountPoint = path == point;

    struct statvfs volume {};
    if (statvfs(root.c_str(), &volume) == 0) {
        // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is 0.
        const uint64_t blockSize = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
        // A 4096-byte block gives 8 sectors and leaves the counts unchanged. A block under 512
        // bytes is raised to one sector, and the counts shrink to match: 1000 blocks of 256 bytes
        // become 500 clusters.
        const uint64_t sectors = std::max<uint64_t>(1, blockSize / 512);
        const uint64_t clusterBytes = sectors * 512;
        const ClusterCounts counts =
            FitClusterCounts(sectors, uint64_t{volume.f_bfree} * blockSize / clusterBytes,
                             uint64_t{volume.f_blocks} * blockSize / clusterBytes);
        info.bytesPerSector = 512;
        info.sectorsPerCluster = counts.sectorsPerCluster;
        info.freeClusters = counts.freeClusters;
        info.totalClusters = counts.totalClusters;
        info.maxNameLength = static_cast<uint32_t>(volume.f_namemax);
        info.flags = static_cast<uint32_t>(volume.f_flag);
    }
    // Without a mount entry the cluster figures above are still reported, but the kind, label,
    // serial number and file-system name keep their defaults.
    if (mount) {
        info.fileSystem = mount->fileSystem;
        info.ignoresCase = FileSystemIgnoresCase(mount->fileSystem, mount->superOptions);
        const BlockDevice device = FindBlockDevice(*mount, sources);
        info.driveKind = KindOfMount(*mount, device, sources);
        info.label = FindDiskLink(sources, "by-label", device);
        info.serialNumber = SerialFromUuid(FindDiskLink(sources, "by-uuid", device));
    }
    return info;
}

// Follows the same steps to the kind as QueryVolume but skips statvfs and the search through the
// udev links. An existing root without a mount entry is kDriveUnknown.
int32_t GetDriveKind(const std::string& root, const VolumeSources& sources) {
    if (root.empty() || root.front() != '/') return kDriveUnknown;
    struct stat status {};
    if (stat(root.c_str(), &status) != 0) return kDriveNoRoot;
    const std::vector<MountEntry> table = ReadMountTable(sources.mountInfo);
    const MountEntry* mount = FindMount(table, RealPath(root));
    if (mount == nullptr) return kDriveUnknown;
    return KindOfMount(*mount, FindBlockDevice(*mount, sources), sources);
}

}  // namespace ravlin
