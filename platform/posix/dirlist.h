// Listing one directory into plain data, for the disk scanner.
//
// ReadDirectory reads every entry of a directory (getdents64) and examines
// each one without following symbolic links (statx, falling back to fstatat
// where statx is missing), always relative to the directory's own open
// handle, never by a path. ListOpenDirectory does the same for a directory
// the caller has opened (the scanner opens each directory relative to its
// parent's handle), and its three steps are also offered one by one, so that
// the entries of a huge directory can be examined by several threads. The result is a DirListing: a
// vector of fixed-size entries and one arena holding all their names, so a directory costs a couple
// of allocations however many entries it has, and a listing that is reused keeps its capacity.
//
// What is kept: every entry except "." and "..", with its name exactly as
// the file system returns it (bytes, not necessarily UTF-8), whether it is
// a directory, a symbolic link or a mount point, its size in 64 bits and its
// last-write time in seconds. A symbolic link is an entry of its own, with
// the size of the link itself; it is never followed, so a link to a
// directory is not a directory and a link loop costs nothing.
//
// Errors are data: a directory that cannot be opened or read leaves its
// errno in DirListing::error, never an exception, so listings can be made on
// any thread and handed across. An entry that vanishes between being read
// and being examined is left out, as if it had been gone already.
//
// Threads: ReadDirectory touches no shared state except a process-wide flag
// that remembers whether statx exists; it may run on any number of threads
// at once, each with a listing of its own.
#pragma once

#include <fcntl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ravlin {

// Bits of DirEntry::flags.
enum DirEntryFlag : uint32_t {
    // A directory (a symbolic link to one is not).
    kEntryDirectory = 1u << 0,
    // A symbolic link, recorded as a file of the link's own size.
    kEntrySymlink = 1u << 1,
    // The name starts with ".", the Linux form of a hidden file.
    kEntryHidden = 1u << 2,
    // A directory on which another file system, or another mount of the same
    // one, is mounted. The scanner records it without descending into it
    // unless asked to cross file systems.
    kEntryMountPoint = 1u << 3,
    // The entry was read but could not be examined (for example a directory
    // that may be read but not searched): size and time are 0, and whether it
    // is a directory comes from the directory entry itself.
    kEntryNotExamined = 1u << 4,
    // The entry was gone when it was examined; FinishListing drops it.
    kEntryVanished = 1u << 5,
};

// DirListing::error of a directory that, once opened, was not the one its
// parent's listing showed (it was replaced while the scan ran).
inline constexpr int kDirectoryReplaced = -1;

// A short text for DirListing::error: strerror, or what kDirectoryReplaced means.
const char* ListingErrorText(int error);

struct DirEntry {
    uint32_t nameOffset = 0;  // into DirListing's name arena
    uint32_t nameLength = 0;
    uint32_t flags = 0;  // DirEntryFlag bits
    // 0 as listed, free for the caller's own use; for an entry that could
    // not be examined, the errno of the failure.
    uint32_t extra = 0;
    uint64_t size = 0;      // bytes, in full (no truncation to 32 bits here)
    int64_t lastWrite = 0;  // seconds since 1970-01-01 UTC
    uint64_t device = 0;    // the file system's device number; 0 when not examined
    uint64_t inode = 0;     // the inode (from the directory entry when not examined)

    bool IsDirectory() const { return (flags & kEntryDirectory) != 0; }
    bool IsMountPoint() const { return (flags & kEntryMountPoint) != 0; }
};

// The entries of one directory. error is 0 when the directory was read to
// its end; otherwise it is the errno of the failure, and entries holds what
// was read before it (nothing when the directory could not be opened).
class DirListing {
  public:
    int error = 0;
    std::vector<DirEntry> entries;
    // The directory's own device and inode, as its handle reports them.
    uint64_t device = 0;
    uint64_t inode = 0;

    // The entry's name; stays valid until the listing is cleared or refilled.
    std::string_view Name(const DirEntry& entry) const {
        return std::string_view(names_.data() + entry.nameOffset, entry.nameLength);
    }
    // The same name, terminated by a zero byte.
    const char* NameZ(const DirEntry& entry) const { return names_.data() + entry.nameOffset; }

    // Empties the listing and keeps its memory for the next use.
    void Clear() {
        error = 0;
        device = 0;
        inode = 0;
        entries.clear();
        names_.clear();
    }

    // The bytes the listing holds on to, used or not.
    std::size_t Footprint() const {
        return entries.capacity() * sizeof(DirEntry) + names_.capacity();
    }

    // Appends an entry named name (used by ReadDirectory, and by tests).
    DirEntry& Add(std::string_view name);

  private:
    std::string names_;
};

// Orders two names: negative, 0 or positive. It is called from the threads
// that list, so it must be a pure function of its arguments.
using NameCompare = std::function<int(std::string_view, std::string_view)>;
using NameSortKey = uint64_t (*)(std::string_view);

struct ReadOptions {
    // When set, the entries come out sorted on their names by this
    // comparison; names that compare equal keep the order the file system
    // gave them. When empty, the entries keep the file system's order.
    const NameCompare* compare = nullptr;
    // When set with compare: a number for each name that orders names as
    // compare does as far as it tells them apart (a smaller key means an
    // earlier name; equal keys say nothing), so that most comparisons of a
    // sort are of two numbers. It is a prefix key: it depends on the first
    // eight bytes only, and names whose first eight bytes have equal keys
    // are ordered as the rest of them would be, so the sort applies it to
    // the next eight bytes too.
    NameSortKey sortKey = nullptr;
    // When set and it becomes true, the listing stops early with error
    // ECANCELED.
    const std::atomic<bool>* stop = nullptr;
};

// The sort key for the engine's string order (ASCII letters folded to lower
// case, other bytes by value, a prefix first): the first eight folded bytes,
// most significant first, padded with zeros.
uint64_t FoldedPrefixKey(std::string_view name);

// Lists the directory at path into listing (cleared first). The path is
// opened without following a symbolic link in its last component, so a
// directory that was replaced by a link after its parent was listed is
// refused (ELOOP or ENOTDIR) rather than followed.
void ReadDirectory(const std::string& path, DirListing& listing, const ReadOptions& options = {});

// The flags that open a directory for listing: never through a symbolic
// link, and only when it is a directory.
inline constexpr int kOpenDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Lists the open directory dirFd (left open) into listing: ReadNames,
// ExamineEntries over all of them, FinishListing.
void ListOpenDirectory(int dirFd, DirListing& listing, const ReadOptions& options = {});

// The steps of ListOpenDirectory. ReadNames clears listing, records the
// directory's own device and inode, and reads every name with what the
// directory entry tells of it; false (error set) when even that failed.
bool ReadNames(int dirFd, DirListing& listing, const ReadOptions& options = {});
// Examines entries [begin, end); calls for disjoint ranges of one listing
// may run on several threads at once.
void ExamineEntries(int dirFd, DirListing& listing, std::size_t begin, std::size_t end);
// The device and inode of the open file fd, in the form DirEntry and
// DirListing hold them; 0 or an errno.
int IdentifyOpenFile(int fd, uint64_t& device, uint64_t& inode);
// Drops the entries that vanished and sorts when options ask for it.
void FinishListing(DirListing& listing, const ReadOptions& options = {});

}  // namespace ravlin
