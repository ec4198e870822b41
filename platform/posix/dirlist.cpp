#include "platform/posix/dirlist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "text/ascii.h"

namespace ravlin {

namespace {

// Set once a statx call has answered ENOSYS (an old kernel, or a sandbox
// that filters it): from then on every entry goes through fstatat.
std::atomic<bool> statxMissing{false};

// What the listing needs to know of one file, whichever call gave it.
struct FileFacts {
    uint32_t mode = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t lastWrite = 0;
    bool mountRoot = false;
};

uint64_t DeviceNumber(uint32_t major, uint32_t minor) {
    return (static_cast<uint64_t>(major) << 32) | minor;
}

// Examines name inside the directory dirFd (or dirFd itself when name is
// empty), never following a symbolic link and never triggering an
// automount. Returns 0 or an errno.
int Examine(int dirFd, const char* name, FileFacts& facts) {
    int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    if (!statxMissing.load(std::memory_order_relaxed)) {
        struct statx sx;
        if (statx(dirFd, name, flags | AT_STATX_SYNC_AS_STAT,
                  STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_INO, &sx) == 0) {
            facts.mode = sx.stx_mode;
            facts.device = DeviceNumber(sx.stx_dev_major, sx.stx_dev_minor);
            facts.inode = sx.stx_ino;
            facts.size = sx.stx_size;
            facts.lastWrite = sx.stx_mtime.tv_sec;
            // The mount-root attribute also catches a bind mount of the same
            // file system, which has the same device number as its parent.
            facts.mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                              (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
            return 0;
        }
        if (errno != ENOSYS && errno != EPERM) return errno;
        if (errno == ENOSYS) statxMissing.store(true, std::memory_order_relaxed);
    }
    struct stat st;
    if (fstatat(dirFd, name, &st, flags) != 0) return errno;
    facts.mode = st.st_mode;
    facts.device = DeviceNumber(major(st.st_dev), minor(st.st_dev));
    facts.inode = st.st_ino;
    facts.size = static_cast<uint64_t>(st.st_size);
    facts.lastWrite = st.st_mtim.tv_sec;
    facts.mountRoot = false;
    return 0;
}

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

void SortByName(DirListing& listing, const ReadOptions& options) {
    const NameCompare& compare = *options.compare;
    auto& entries = listing.entries;
    if (options.sortKey == nullptr) {
        std::stable_sort(entries.begin(), entries.end(), [&](const DirEntry& a, const DirEntry& b) {
            return compare(listing.Name(a), listing.Name(b)) < 0;
        });
        return;
    }
    // Keys of the first sixteen bytes and positions are sorted, then the
    // entries put in that order: the same order as a stable sort on
    // compare. Names often share their first eight bytes ("01 - track ..."),
    // so the key of the next eight settles most of those ties as well.
    struct Keyed {
        uint64_t key;
        uint64_t next;
        uint32_t index;
    };
    // Scratch kept per thread across directories, given back after a huge
    // one so that a listing thread does not hold on to its memory.
    thread_local std::vector<Keyed> order;
    thread_local std::vector<DirEntry> sorted;
    const std::size_t count = entries.size();
    order.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view name = listing.Name(entries[i]);
        order[i] = {options.sortKey(name), name.size() > 8 ? options.sortKey(name.substr(8)) : 0,
                    static_cast<uint32_t>(i)};
    }
    std::sort(order.begin(), order.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return a.key < b.key;
        if (a.next != b.next) return a.next < b.next;
        const int c = compare(listing.Name(entries[a.index]), listing.Name(entries[b.index]));
        return c != 0 ? c < 0 : a.index < b.index;
    });
    sorted.resize(count);
    for (std::size_t i = 0; i < count; ++i) sorted[i] = entries[order[i].index];
    entries.swap(sorted);
    constexpr std::size_t kKeptScratch = 4096;
    if (order.capacity() > kKeptScratch) std::vector<Keyed>().swap(order);
    if (sorted.capacity() > kKeptScratch) std::vector<DirEntry>().swap(sorted);
}

}  // namespace

uint64_t FoldedPrefixKey(std::string_view name) {
    // All eight bytes at once: it runs twice for every entry listed.
    uint64_t x = 0;
    if (name.size() >= 8) {
        uint8_t bytes[8];
        std::memcpy(bytes, name.data(), 8);  // one load
        std::memcpy(&x, bytes, 8);
        if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
    } else {
        for (std::size_t i = 0; i < name.size(); ++i)
            x |= static_cast<uint64_t>(static_cast<uint8_t>(name[i])) << (56 - 8 * i);
    }
    // 'A' to 'Z' gain the 0x20 bit; bytes of 0x80 and up never match.
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    const uint64_t low7 = x & ~kHigh;
    const uint64_t fromA = low7 + (0x80 - 'A') * kOnes;
    const uint64_t pastZ = low7 + (0x80 - 'Z' - 1) * kOnes;
    const uint64_t upper = fromA & ~pastZ & ~x & kHigh;
    return x | (upper >> 2);
}

DirEntry& DirListing::Add(std::string_view name) {
    DirEntry& entry = entries.emplace_back();
    entry.nameOffset = static_cast<uint32_t>(names_.size());
    entry.nameLength = static_cast<uint32_t>(name.size());
    names_.append(name);
    names_.push_back('\0');
    return entry;
}

const char* ListingErrorText(int error) {
    if (error == kDirectoryReplaced) return "replaced by another directory during the scan";
    return std::strerror(error);
}

bool ReadNames(int dirFd, DirListing& listing, const ReadOptions& options) {
    listing.Clear();
    FileFacts self;
    if (int error = Examine(dirFd, "", self); error != 0) {
        listing.error = error;
        return false;
    }
    listing.device = self.device;
    listing.inode = self.inode;

    // Large enough that a directory of a few hundred entries is read in one
    // call; on the stack, so that listing threads share nothing.
    alignas(8) char buffer[64 * 1024];
    for (;;) {
        ssize_t got = getdents64(dirFd, buffer, sizeof buffer);
        if (got < 0) {
            listing.error = errno;
            break;
        }
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* raw = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += raw->d_reclen;
            const char* name = raw->d_name;
            if (name[0] == '\0' || IsDotOrDotDot(name)) continue;
            DirEntry& entry = listing.Add(name);
            entry.flags = name[0] == '.' ? uint32_t{kEntryHidden} : 0u;
            // What the entry itself says, until it is examined.
            if (raw->d_type == DT_DIR) entry.flags |= kEntryDirectory;
            if (raw->d_type == DT_LNK) entry.flags |= kEntrySymlink;
            entry.inode = raw->d_ino;
        }
        if (options.stop != nullptr && options.stop->load(std::memory_order_relaxed)) {
            listing.error = ECANCELED;
            break;
        }
    }
    return true;
}

void ExamineEntries(int dirFd, DirListing& listing, std::size_t begin, std::size_t end) {
    const uint64_t selfDevice = listing.device;
    for (std::size_t i = begin; i < end; ++i) {
        DirEntry& entry = listing.entries[i];
        FileFacts facts;
        const int error = Examine(dirFd, listing.NameZ(entry), facts);
        uint32_t flags = entry.flags & kEntryHidden;
        if (error == ENOENT) {
            entry.flags = flags | kEntryVanished;  // removed since the directory was read
            continue;
        }
        if (error != 0) {
            entry.flags =
                (entry.flags & (kEntryDirectory | kEntrySymlink)) | flags | kEntryNotExamined;
            entry.extra = static_cast<uint32_t>(error);
            continue;
        }
        if (S_ISDIR(facts.mode)) {
            flags |= kEntryDirectory;
            if (facts.device != selfDevice || facts.mountRoot) flags |= kEntryMountPoint;
        } else if (S_ISLNK(facts.mode)) {
            flags |= kEntrySymlink;
        }
        entry.flags = flags;
        entry.size = facts.size;
        entry.lastWrite = facts.lastWrite;
        entry.device = facts.device;
        entry.inode = facts.inode;
    }
}

int IdentifyOpenFile(int fd, uint64_t& device, uint64_t& inode) {
    FileFacts facts;
    if (int error = Examine(fd, "", facts); error != 0) return error;
    device = facts.device;
    inode = facts.inode;
    return 0;
}

void FinishListing(DirListing& listing, const ReadOptions& options) {
    auto& entries = listing.entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const DirEntry& e) { return (e.flags & kEntryVanished) != 0; }),
                  entries.end());
    if (options.compare != nullptr && *options.compare) SortByName(listing, options);
}

void ListOpenDirectory(int dirFd, DirListing& listing, const ReadOptions& options) {
    if (!ReadNames(dirFd, listing, options)) return;
    ExamineEntries(dirFd, listing, 0, listing.entries.size());
    FinishListing(listing, options);
}

void ReadDirectory(const std::string& path, DirListing& listing, const ReadOptions& options) {
    listing.Clear();
    int dirFd = open(path.c_str(), kOpenDirectoryFlags);
    if (dirFd < 0) {
        listing.error = errno;
        return;
    }
    ListOpenDirectory(dirFd, listing, options);
    close(dirFd);
}

}  // namespace ravlin
