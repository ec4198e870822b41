// What `ravlin mount` shows: the catalogs of the catalog directory as one
// read-only tree of inodes, without anything of FUSE itself (cli/mount_fuse
// answers the kernel from it).
//
// The root (inode 1) holds one folder per catalog, named after it; each
// folder holds the catalog's tree, with the recorded sizes and dates. Every
// loaded catalog gets an inode range of its own: inode = id * 2^40 + local,
// where local d < the number of "dirs" rows is directory d (0 the folder
// itself) and the files of a directory get consecutive numbers the first
// time the directory is listed or looked into. A catalog that is replaced
// gets a new id, so its new contents never reuse an inode the kernel still
// holds for the old; the old catalog (and its storage) stays until the
// kernel forgets its last inode and no open handle uses it.
//
// Directory contents are read straight from the catalog file (the names,
// sizes and dates of one directory's files at a time) into a cache bounded
// in bytes, least recently used first out; the name index of a directory is
// built the first time a name is looked up in it. Names are the exact bytes
// of the catalog; a name the kernel cannot take (empty, ".", "..", holding
// "/" or a zero byte) is left out and logged.
//
// Errors are errno values: ENOENT for a name that is not there, EIO for a
// damaged catalog (logged once with the file and the cause), ENOMEDIUM for
// opening a file whose volume is absent or whose size changed. Engine
// failures (FileException) never leave this class as exceptions.
// Single-threaded, like the engine.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ravlin::cli {

inline constexpr uint64_t kMountRootInode = 1;

// The attributes of one inode.
struct MountAttr {
    uint64_t inode = 0;
    bool directory = false;
    uint64_t size = 0;  // bytes; 0 for directories
    struct timespec time {};
    uint32_t links = 1;
};

// Where catalogs come from: a directory (absolute path) and, when only is
// not empty, just those catalog files of it.
struct MountSource {
    std::string directory;
    std::vector<std::string> only;
};

class MountTree {
  public:
    using Log = std::function<void(const std::string& message)>;

    MountTree(std::vector<MountSource> sources, Log log, std::size_t cacheBytes = 8u << 20);
    ~MountTree();
    MountTree(const MountTree&) = delete;
    MountTree& operator=(const MountTree&) = delete;

    // Reads the sources again: catalogs added, replaced (a file of another
    // identity under the name) or removed. Returns the names of the folders
    // that changed, so that the kernel can be told to forget them.
    std::vector<std::string> Refresh();

    // The entry name in directory parent; counts one lookup of the inode
    // found (the kernel gives it back with Forget).
    int Lookup(uint64_t parent, std::string_view name, MountAttr* attr);
    void Forget(uint64_t inode, uint64_t count);
    int GetAttr(uint64_t inode, MountAttr* attr);

    // Offers the entries of directory inode from offset on ("." and ".."
    // first) to add, which returns false when it has no room for the one
    // offered; next is the offset of the entry after it. With plus, an
    // entry offered with entry true is to be handed to the kernel with its
    // attributes, and counts as a lookup of its inode once add accepts it;
    // the others (always "." and "..") give only the name and the type.
    // The kernel lists without opening directories (each request names the
    // inode), so nothing is kept between the requests of one listing.
    //
    // Files come with their attributes unless a walk that never looks at
    // them is under way: every attribute handed out costs the kernel an
    // inode, which is most of the time of a first `find` over a large
    // catalog. Once more than kWalkListings directories have been listed
    // since the last lookup of a file, their files come as names only; a
    // program that does look at files (`du`, `ls -l`, a file manager) looks
    // one up, and the next listings carry attributes again.
    static constexpr uint32_t kWalkListings = 256;
    // The directories whose files the kernel holds as names only, once a
    // program has started to look at files: the kernel is to drop its
    // cached listings of them, so that listing them again brings the
    // attributes instead of a lookup for every file.
    std::vector<uint64_t> TakeNamesOnlyListings();
    using AddEntry =
        std::function<bool(std::string_view name, const MountAttr& attr, bool entry, off_t next)>;
    int ReadDir(uint64_t inode, off_t offset, bool plus, const AddEntry& add);

    // Opens file inode for reading from the scanned volume: *descriptor is
    // the real file, *keepCache whether the kernel may keep pages cached
    // from an earlier open (the real file is unchanged since), *owner what
    // the open handle keeps alive (the catalog).
    int OpenFile(uint64_t inode, int* descriptor, bool* keepCache, std::shared_ptr<void>* owner);

    // The extended attributes: "user.ravlin.catalog" (the catalog file)
    // and "user.ravlin.path" (the original full path).
    int GetXattr(uint64_t inode, std::string_view name, std::string* value);
    int ListXattr(uint64_t inode, std::string* names);

    // How many catalogs are held (current ones and replaced ones the
    // kernel still uses); for tests.
    std::size_t HeldCatalogs() const { return catalogs_.size(); }

  private:
    struct Catalog;
    struct Listing;
    struct Folder {
        std::string name;
        std::string path;  // the catalog file, absolute
        std::shared_ptr<Catalog> catalog;
    };

    std::shared_ptr<Catalog> CatalogOf(uint64_t inode);
    bool Load(Catalog& catalog);
    std::shared_ptr<const Listing> ListingOf(Catalog& catalog, int32_t dir);
    void Touch(Catalog& catalog, uint64_t count);
    MountAttr RootAttr() const;
    bool FolderAttr(Catalog& catalog, MountAttr* attr);
    MountAttr DirAttr(const Catalog& catalog, int32_t dir) const;
    MountAttr FileAttr(const Catalog& catalog, const Listing& listing, int32_t dir,
                       int32_t file) const;
    uint64_t FileInodeBase(Catalog& catalog, int32_t dir, int32_t files);
    struct timespec DateTime(const Catalog& catalog, uint16_t date) const;
    bool VolumePresent(Catalog& catalog);
    void Drop(uint64_t id);

    std::vector<MountSource> sources_;
    Log log_;
    std::size_t cacheBytes_;
    std::map<std::string, Folder> folders_;  // current folders by name (byte order)
    std::unordered_map<uint64_t, std::shared_ptr<Catalog>> catalogs_;  // by id
    uint64_t nextId_ = 1;
    struct timespec rootTime_ {};

    // The listing cache: least recently used at the back.
    using ListingKey = std::pair<uint64_t, int32_t>;  // catalog id, dir
    struct CachedListing {
        std::shared_ptr<const Listing> listing;
        std::list<ListingKey>::iterator place;
    };
    std::list<ListingKey> recent_;
    std::map<ListingKey, CachedListing> cache_;
    std::size_t cachedBytes_ = 0;

    // Directories listed since the last lookup of a file, and those (by
    // inode) whose files were handed out as names only since then.
    uint32_t listingsWithoutFileLookup_ = 0;
    std::vector<uint64_t> namesOnly_;
    std::vector<uint64_t> namesOnlyTaken_;

    // Noon local time of each DOS date met, by date (0: not yet computed).
    mutable std::vector<std::time_t> noon_;
};

}  // namespace ravlin::cli
