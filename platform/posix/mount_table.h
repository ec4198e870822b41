// The process's mount table as /proc/self/mountinfo lists it, and the
// lookup of the mount that holds a path. Used by the volume queries and by
// the scanner (which stays on one file system unless asked to cross).
//
// Paths in mountinfo escape blanks, tabs, newlines and backslashes as
// octal (\040, \011, \012, \134); the entries hold them decoded. A line that
// does not have the expected fields is skipped. Pure functions apart from
// ReadMountTable, which reads a file; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ravlin {

struct MountEntry {
    unsigned major = 0;  // device number as the kernel reports it for the mount
    unsigned minor = 0;
    std::string root;        // the folder of the file system mounted here
    std::string mountPoint;  // absolute path
    std::string mountOptions;
    std::string fileSystem;  // "ext4", "vfat", "fuse.sshfs", ...
    std::string source;      // "/dev/sda1", "server:/export", ...
    std::string superOptions;
};

// Decodes the octal escapes of a mountinfo field.
std::string DecodeMountField(std::string_view field);

// Parses mountinfo text; entries keep the order of the lines.
std::vector<MountEntry> ParseMountTable(std::string_view text);

// Reads and parses a mountinfo file; empty when it cannot be read.
std::vector<MountEntry> ReadMountTable(const std::string& path = "/proc/self/mountinfo");

// The mount whose mount point is the longest prefix of the absolute path on
// a component boundary; among equal mount points the one mounted last (it
// hides the others). Null when none matches.
const MountEntry* FindMount(const std::vector<MountEntry>& table, std::string_view path);

// Whether a comma-separated option list holds the option (exactly, or as
// "option=value" when the option is given with a trailing "=").
bool HasMountOption(std::string_view options, std::string_view option);

}  // namespace ravlin
