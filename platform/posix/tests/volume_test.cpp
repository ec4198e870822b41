/*
 * Checks how a path is traced to its volume: the mount table gives the mount point, file system
 * and device number, the /sys tree tells the kind of drive, and the links in /dev/disk give label
 * and serial. The first tests feed the parsing helpers literals. Those on FakeSystemTest build all
 * three sources in a temporary folder and pass them to QueryVolume, which then answers for real
 * folders placed under invented mounts.
 */
#include "platform/posix/volume.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/posix/mount_table.h"
#include "text/tests/temp_dir.h"

namespace ravlin {
namespace {

namespace fs = std::filesystem;

TEST(MountTableTest, ParsesFieldsAndOctalEscapes) {
    // The lines have none, one or two optional fields before the lone "-", so the fields after it
    // cannot be found by a fixed position.
    const std::vector<MountEntry> table = ParseMountTable(
        "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
        "garbage line\n"
        "97 29 8:17 / /media/ann/My\\040Stick\\011x rw,nosuid shared:7 master:2 - vfat "
        "/dev/sdb1 rw,fmask=0022,iocharset=utf8\n"
        "98 29 8:18 /sub\\134dir /mnt/b\\134s rw - ext4 /dev/sdb2 rw\n"
        "99 29 0:50 / relative rw - tmpfs tmpfs rw\n");
    // Five lines give three entries: the garbage and the mount point without a leading "/" are
    // dropped without failing the whole table.
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].mountPoint, "/proc");
    EXPECT_EQ(table[0].fileSystem, "proc");
    EXPECT_EQ(table[1].major, 8u);
    EXPECT_EQ(table[1].minor, 17u);
    EXPECT_EQ(table[1].mountPoint, "/media/ann/My Stick\tx");
    EXPECT_EQ(table[1].fileSystem, "vfat");
    EXPECT_EQ(table[1].source, "/dev/sdb1");
    EXPECT_EQ(table[1].superOptions, "rw,fmask=0022,iocharset=utf8");
    EXPECT_EQ(table[2].root, "/sub\\dir");
    EXPECT_EQ(table[2].mountPoint, "/mnt/b\\s");
    // An escape needs three octal digits; "\04b" has two and "\0" ends early.
    EXPECT_EQ(DecodeMountField("a\\04b\\0"), "a\\04b\\0");  // incomplete escapes stay
}

// "/media/usb0" is a prefix of "/media/usb00" as text, but the next character is not "/", so that
// path belongs to the root mount.
TEST(MountTableTest, FindsTheLongestMountOnAComponentBoundary) {
    const std::vector<MountEntry> table = ParseMountTable(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n"
        "3 1 8:33 / /media/usb0 rw - vfat /dev/sdc1 rw\n"
        "4 1 8:49 / /media/usb0 rw - exfat /dev/sdd1 rw\n");
    struct Case {
        const char* path;
        const char* source;
    } cases[] = {
        {"/", "/dev/sda1"},
        {"/home/ann", "/dev/sda1"},
        {"/media/usb", "/dev/sdb1"},
        {"/media/usb/DCIM", "/dev/sdb1"},
        {"/media/usb0/DCIM", "/dev/sdd1"},  // mounted over: the last one is visible
        {"/media/usb00", "/dev/sda1"},
    };
    for (const Case& c : cases) {
        const MountEntry* mount = FindMount(table, c.path);
        ASSERT_NE(mount, nullptr) << c.path;
        EXPECT_EQ(mount->source, c.source) << c.path;
    }
    // An empty table gives null, so callers have to check before they use the result.
    EXPECT_EQ(FindMount({}, "/x"), nullptr);
}

// A total that does not fit is halved, and the cluster doubled, until it is below 2^31. A total of
// 2^34 needs four halvings: 2^30 clusters of 16 sectors, with the free count going from 2^33 to
// 2^29. Halving rounds down, so 5 free clusters become 2. Zero sectors count as one.
TEST(VolumeTest, ClusterCountsStayBelowTwoToThe31) {
    struct Case {
        uint64_t sectors, free, total;
        uint32_t expectSectors, expectFree, expectTotal;
    } cases[] = {
        {8, 1000, 2000, 8, 1000, 2000},
        {8, 0x7FFFFFFF, 0x7FFFFFFF, 8, 0x7FFFFFFF, 0x7FFFFFFF},
        {8, 5, uint64_t{1} << 31, 16, 2, uint64_t{1} << 30},
        {1, uint64_t{1} << 33, uint64_t{1} << 34, 16, uint64_t{1} << 29, uint64_t{1} << 30},
        {0, 10, 20, 1, 10, 20},
    };
    for (const Case& c : cases) {
        const ClusterCounts counts = FitClusterCounts(c.sectors, c.free, c.total);
        EXPECT_EQ(counts.sectorsPerCluster, c.expectSectors) << c.total;
        EXPECT_EQ(counts.freeClusters, c.expectFree) << c.total;
        EXPECT_EQ(counts.totalClusters, c.expectTotal) << c.total;
    }
}

// The serial is the first eight hexadecimal digits with dashes passed over, so a short, a long and
// an undashed identifier all give 32 bits. An empty one gives 0.
TEST(VolumeTest, SerialsAndLabelsFromUdevNames) {
    EXPECT_EQ(SerialFromUuid("ABCD-1234"), 0xABCD1234u);
    EXPECT_EQ(SerialFromUuid("1a2b3c4d-5e6f-7081-92a3-b4c5d6e7f809"), 0x1A2B3C4Du);
    EXPECT_EQ(SerialFromUuid("0123456789ABCDEF"), 0x01234567u);  // NTFS
    EXPECT_EQ(SerialFromUuid(""), 0u);
    EXPECT_EQ(DecodeUdevName("MY\\x20STICK"), "MY STICK");
    // "\x2f" becomes "/" and "\x5c" a backslash. "\xZZ" has no hexadecimal digits and stays, so
    // two backslashes stand side by side in the result.
    EXPECT_EQ(DecodeUdevName("a\\x2fb\\x5c\\xZZ"), "a/b\\\\xZZ");
}

// The type decides for all but iso9660, where the mount options count as well: it ignores case
// here with check=r but not with nojoliet alone.
TEST(VolumeTest, CaseIgnoringFileSystems) {
    EXPECT_TRUE(FileSystemIgnoresCase("vfat", "rw"));
    EXPECT_TRUE(FileSystemIgnoresCase("exfat", "rw"));
    EXPECT_TRUE(FileSystemIgnoresCase("msdos", "rw"));
    EXPECT_TRUE(FileSystemIgnoresCase("iso9660", "ro,norock,check=r"));
    EXPECT_FALSE(FileSystemIgnoresCase("iso9660", "ro,nojoliet"));
    EXPECT_FALSE(FileSystemIgnoresCase("ext4", "rw"));
    EXPECT_FALSE(FileSystemIgnoresCase("ntfs3", "rw"));
}

TEST(VolumeTest, DosRootsGiveOnlyTheRootText) {
    // A path in DOS form has no mount to look up, so everything but the root text keeps its empty
    // or zero value.
    const VolumeInfo drive = QueryVolume("C:\\DATA");
    EXPECT_EQ(drive.root, "C:\\");
    EXPECT_EQ(drive.totalClusters, 0u);
    EXPECT_EQ(drive.driveKind, 0);
    EXPECT_EQ(drive.fileSystem, "");
    EXPECT_EQ(QueryVolume("\\\\server\\share").root, "\\");
}

// A prepared system: a mount table, a /sys tree and /dev/disk links, with
// the mounts placed on real folders so statvfs answers.
class FakeSystemTest : public testing::Test {
  protected:
    void SetUp() override {
        // Links in the path of the temporary folder are resolved first, so that the paths written
        // into the mount table and those expected back agree.
        base_ = fs::canonical(temp_.Path());
        sources_.mountInfo = (base_ / "mountinfo").string();
        sources_.sys = (base_ / "sys").string();
        sources_.devDisk = (base_ / "disk").string();
        fs::create_directories(base_ / "sys" / "dev" / "block");
        fs::create_directories(base_ / "disk" / "by-label");
        fs::create_directories(base_ / "disk" / "by-uuid");
    }

    // A block device under /sys/devices/<where>/<disk>/<partition>.
    void AddBlockDevice(const std::string& number, const std::string& where,
                        const std::string& disk, const std::string& partition,
                        const char* removable) {
        // The removable flag belongs to the disk, but the device number links to the partition one
        // level below, so the code under test has to go up from there. The text in where matters
        // too, as it names the bus.
        const fs::path diskFolder = base_ / "sys" / "devices" / where / "block" / disk;
        fs::create_directories(diskFolder / partition);
        std::ofstream(diskFolder / "removable") << removable << "\n";
        fs::create_directory_symlink(diskFolder / partition,
                                     base_ / "sys" / "dev" / "block" / number);
    }
    std::string MountPoint(const std::string& name) {
        fs::create_directories(base_ / name);
        return (base_ / name).string();
    }
    void WriteMountTable(const std::string& text) { std::ofstream(sources_.mountInfo) << text; }

    test::TempDir temp_;
    fs::path base_;
    VolumeSources sources_;
};

// sdb has the removable flag 0 and is still expected to be removable, because its device path runs
// through usb2.
TEST_F(FakeSystemTest, ReadsLabelSerialKindAndRoot) {
    AddBlockDevice("8:1", "pci0000:00/ata1/host0", "sda", "sda1", "0");
    AddBlockDevice("8:17", "pci0000:00/usb2/2-1/host6", "sdb", "sdb1", "0");
    // These links lead to nothing, as no sda1 or sdb1 is made in base_. Only the last part of the
    // target, the device name, and the link's own name, the label or identifier, are of use.
    fs::create_directory_symlink("../../sda1", base_ / "disk" / "by-label" / "SYSTEM");
    fs::create_directory_symlink("../../sdb1", base_ / "disk" / "by-label" / "MY\\x20STICK");
    fs::create_directory_symlink("../../sda1", base_ / "disk" / "by-uuid" / "1a2b3c4d-0000-1111");
    fs::create_directory_symlink("../../sdb1", base_ / "disk" / "by-uuid" / "ABCD-1234");
    const std::string stick = MountPoint("My Stick");
    fs::create_directories(base_ / "My Stick" / "DCIM");
    std::string escaped = stick;
    // A space ends a field in the mount table, so it has to be written as the octal escape or the
    // rest of the line would shift.
    escaped.replace(escaped.find(' '), 1, "\\040");
    WriteMountTable(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 8:17 / " +
        escaped + " rw,nosuid - vfat /dev/sdb1 rw,fmask=0022\n");

    // DCIM lies below the mount, so the root is the mount point with a "/" added, and isMountPoint
    // is false.
    const VolumeInfo inside = QueryVolume(stick + "/DCIM", sources_);
    EXPECT_EQ(inside.root, stick + "/");
    EXPECT_FALSE(inside.isMountPoint);
    EXPECT_EQ(inside.fileSystem, "vfat");
    EXPECT_TRUE(inside.ignoresCase);
    EXPECT_EQ(inside.driveKind, kDriveRemovable);
    EXPECT_EQ(inside.label, "MY STICK");
    EXPECT_EQ(inside.serialNumber, 0xABCD1234u);
    EXPECT_EQ(inside.bytesPerSector, 512u);
    // These numbers come from the real file system under the folder and differ between machines,
    // so only lower bounds are checked.
    EXPECT_GE(inside.sectorsPerCluster, 1u);
    EXPECT_GT(inside.totalClusters, 0u);
    EXPECT_GT(inside.maxNameLength, 0u);

    EXPECT_TRUE(QueryVolume(stick, sources_).isMountPoint);

    // base_ is not below the stick's mount point, so the "/" entry applies and brings its own
    // device, label and serial.
    const VolumeInfo system = QueryVolume(base_.string(), sources_);
    EXPECT_EQ(system.root, "/");
    EXPECT_EQ(system.driveKind, kDriveFixed);
    EXPECT_EQ(system.label, "SYSTEM");
    EXPECT_EQ(system.serialNumber, 0x1A2B3C4Du);
    EXPECT_FALSE(system.ignoresCase);

    // For a missing folder the root is still worked out from the text, but sizes and label stay
    // empty and the kind says there is no such root.
    const VolumeInfo missing = QueryVolume(stick + "/gone", sources_);
    EXPECT_EQ(missing.driveKind, kDriveNoRoot);
    EXPECT_EQ(missing.root, stick + "/");
    EXPECT_EQ(missing.totalClusters, 0u);
    EXPECT_EQ(missing.label, "");
}

// Optical, network and memory file systems are known by their type alone. For ext4, vfat and exfat
// the device decides: 8:33 has the removable flag 1, while 179:1 has 0 and counts as removable
// through its mmc path.
TEST_F(FakeSystemTest, DriveKinds) {
    AddBlockDevice("8:1", "pci0000:00/ata1/host0", "sda", "sda1", "0");
    AddBlockDevice("8:33", "pci0000:00/ata2/host1", "sdc", "sdc1", "1");
    AddBlockDevice("179:1", "platform/soc/mmc_host/mmc0/mmc0:0001", "mmcblk0", "mmcblk0p1", "0");
    struct Case {
        const char* device;
        const char* type;
        int32_t kind;
    } cases[] = {
        {"11:0", "iso9660", kDriveCdRom},  {"11:0", "udf", kDriveCdRom},
        {"0:60", "nfs4", kDriveRemote},    {"0:61", "fuse.sshfs", kDriveRemote},
        {"0:62", "cifs", kDriveRemote},    {"0:63", "tmpfs", kDriveRamDisk},
        {"0:64", "ramfs", kDriveRamDisk},  {"8:1", "ext4", kDriveFixed},
        {"8:33", "vfat", kDriveRemovable}, {"179:1", "exfat", kDriveRemovable},
        {"0:5", "proc", kDriveUnknown},    {"0:70", "overlay", kDriveUnknown},
    };
    const std::string point = MountPoint("mnt");
    for (const Case& c : cases) {
        // The table is written anew in each round for the same folder, so a result kept from the
        // round before would show up as a wrong kind.
        WriteMountTable(std::string("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 ") + c.device + " / " +
                        point + " rw - " + c.type + " src rw\n");
        EXPECT_EQ(GetDriveKind(point, sources_), c.kind) << c.type;
        // Both ways of asking have to agree on the kind.
        EXPECT_EQ(QueryVolume(point, sources_).driveKind, c.kind) << c.type;
    }
    EXPECT_EQ(GetDriveKind(point + "/nothing-here", sources_), kDriveNoRoot);
}

TEST_F(FakeSystemTest, WithoutAMountTableTheRootStillHasAVolume) {
    // Points at a file that does not exist. The volume then still gets a root ending in "/" and a
    // sector size, but the file system name stays empty, since the table is where it comes from.
    sources_.mountInfo = (base_ / "absent").string();
    const VolumeInfo info = QueryVolume(base_.string(), sources_);
    EXPECT_FALSE(info.root.empty());
    EXPECT_EQ(info.root.back(), '/');
    EXPECT_EQ(info.bytesPerSector, 512u);
    EXPECT_EQ(info.fileSystem, "");
}

}  // namespace
}  // namespace ravlin
