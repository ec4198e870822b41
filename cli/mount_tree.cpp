// The catalogs as a tree of inodes for `ravlin mount`.
#include "cli/mount_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <exception>

#include "catalog/catalog.h"
#include "cli/command_line.h"
#include "engine/engine.h"
#include "platform/posix/dos_date.h"
#include "scan/catalog_writer.h"
#include "scan/name_matcher.h"
#include "text/path.h"

namespace ravlin::cli {

namespace {

// An inode number is the catalog's id in the bits from 40 up and a local number below: catalog 3
// and local number 5 give (3 << 40) | 5. Shifting right gives back the catalog, masking gives back
// the local number.
constexpr int kIdShift = 40;
constexpr uint64_t kLocalMask = (uint64_t{1} << kIdShift) - 1;

// How many listings of names only are remembered for the kernel to drop;
// past it, their files are looked up one by one.
constexpr std::size_t kNamesOnlyHeld = std::size_t{1} << 20;

constexpr std::string_view kCatalogAttribute = "user.ravlin.catalog";
constexpr std::string_view kPathAttribute = "user.ravlin.path";

// The longest name FUSE passes: one longer makes the kernel fail the whole
// listing of its directory.
constexpr std::size_t kLongestName = 1024;

// Whether the kernel can take name as one directory entry.
bool UsableName(std::string_view name) {
    // The set of forbidden characters is given with its length, 2, because the NUL in the literal
    // would otherwise end it after the slash.
    return !name.empty() && name.size() <= kLongestName && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The change time counts too, so a catalog rewritten with its old size and modification time
// restored is still seen as another file.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Texts of a string column, copied into one piece with their starts.
void CopyStrings(std::string_view bytes, int32_t rows, std::string* names,
                 std::vector<uint32_t>* starts) {
    names->clear();
    // One start more than the rows, so that row r is always starts[r] up to starts[r + 1]. The
    // texts "ab", "" and "c" give 0, 2, 2, 3.
    starts->assign(static_cast<std::size_t>(rows) + 1, 0);
    names->reserve(bytes.size());
    // Each stored row writes its own start and the next one. With 4 rows of which only "ab" and
    // "c" are stored, this leaves 0, 2, 3, 0, 0, and the loop below raises the zeros to 3, so that
    // lengths never come out negative.
    ForEachStoredString(bytes, rows, [&](int32_t row, std::string_view name) {
        (*starts)[row] = static_cast<uint32_t>(names->size());
        names->append(name);
        (*starts)[row + 1] = static_cast<uint32_t>(names->size());
    });
    // Rows past the stored bytes are empty.
    for (int32_t row = 1; row <= rows; ++row)
        if ((*starts)[row] < (*starts)[row - 1]) (*starts)[row] = (*starts)[row - 1];
}

}  // namespace

// One state of one catalog file. When the file changes, Refresh makes a new Catalog under a new id
// and retires this one, so inode numbers the kernel still holds keep meaning the old contents.
struct MountTree::Catalog {
    uint64_t id = 0;
    std::string folder;
    std::string path;
    // Taken when Refresh met the file. Its modification time is also the time shown for
    // directories and for files without a date.
    struct stat identity {};
    bool current = true;
    // Entries handed to the kernel and not yet forgotten, summed over all inodes of the catalog. A
    // retired catalog is dropped once this reaches 0.
    uint64_t lookups = 0;

    // Set before the first attempt to read, so a failed read is not tried again; damaged then
    // holds the outcome.
    bool loaded = false;
    bool damaged = false;
    bool lateDamageLogged = false;
    CatalogViews views;
    DirectoryTree tree;
    std::string dirNames;
    std::vector<uint32_t> dirNameStart;  // one more than the rows

    // Inode numbers of files: the first local number of each directory's
    // files (0 while not given out), and the ranges given out, in order.
    struct Range {
        uint64_t base;
        int32_t dir;
        int32_t count;
    };
    std::vector<uint64_t> fileBase;
    std::vector<Range> ranges;
    // Starts past the directory rows and never at 0, so a file's number can neither meet a
    // directory's nor look like a base not given out.
    uint64_t nextLocal = 0;

    // The real file met at the last open of each file inode, so that the
    // kernel keeps its cached pages only while the real file is unchanged.
    struct Seen {
        dev_t device;
        ino_t inode;
        struct timespec modified;
    };
    std::unordered_map<uint64_t, Seen> opened;
    // The last verdict on the catalog's volume, kept for a second so that a
    // program reading many files asks the mount table once, not per file.
    std::chrono::steady_clock::time_point volumeCheckedAt{};
    bool volumePresent = false;
    std::string volumeProblem;  // the reason last logged
    // Kept here and not in the listing, so a listing evicted and built again does not repeat the
    // message.
    std::vector<bool> badNamesLogged;

    int32_t Dirs() const { return tree.Size(); }
    std::string_view DirName(int32_t d) const {
        return std::string_view(dirNames).substr(dirNameStart[d],
                                                 dirNameStart[d + 1] - dirNameStart[d]);
    }
    uint64_t Inode(uint64_t local) const { return (id << kIdShift) | local; }
};

// The contents of one directory. Entries are numbered with subdirectories first and files after
// them: with 2 subdirectories, entry 3 is file 1. The marks in hidden, the values in byName and
// the offsets of ReadDir all use this number.
struct MountTree::Listing {
    std::vector<int32_t> subdirs;  // "dirs" rows, in name order
    std::string names;             // the files' names, one after the other
    std::vector<uint32_t> nameStart;
    std::vector<uint64_t> sizes;
    std::vector<uint16_t> dates;
    std::vector<uint8_t> hidden;           // per entry (subdirectories, then files): name left out
    // Filled by the first Lookup in the directory, hence mutable in a listing that is shared as
    // const. Hidden entries are not in it.
    mutable std::vector<uint32_t> byName;  // entries in byte order of their names

    int32_t Files() const { return static_cast<int32_t>(sizes.size()); }
    int32_t Entries() const { return static_cast<int32_t>(subdirs.size()) + Files(); }
    std::string_view FileName(int32_t f) const {
        return std::string_view(names).substr(nameStart[f], nameStart[f + 1] - nameStart[f]);
    }
    // byName is counted in full even before it is filled. The result must be the same when a
    // listing enters the cache and when it leaves, or cachedBytes_ would drift.
    std::size_t Bytes() const {
        return sizeof(Listing) + subdirs.size() * 4 + names.size() + nameStart.size() * 4 +
               sizes.size() * 8 + dates.size() * 2 + hidden.size() +
               static_cast<std::size_t>(Entries()) * 4;
    }
};

// noon_ has a slot for every 16-bit date; 0 means not worked out yet.
MountTree::MountTree(std::vector<MountSource> sources, Log log, std::size_t cacheBytes)
    : sources_(std::move(sources)), log_(std::move(log)), cacheBytes_(cacheBytes), noon_(65536, 0) {
    ::clock_gettime(CLOCK_REALTIME, &rootTime_);
}

MountTree::~MountTree() = default;

// Brings the folders in line with the catalog files on disk and returns the names of those added,
// removed or replaced, each once. Catalogs are only noted here; their contents are read by Load at
// first use.
std::vector<std::string> MountTree::Refresh() {
    std::map<std::string, std::string> found;  // folder name -> catalog file
    for (const MountSource& source : sources_) {
        std::vector<std::string> files = source.only;
        // A source that names no files stands for all the catalogs in its directory.
        if (files.empty()) files = ListCatalogFiles(source.directory);
        for (const std::string& file : files) {
            const std::string folder = CatalogBaseName(file);
            const std::string path = JoinPath(source.directory, file);
            if (!UsableName(folder)) continue;
            // Files named one by one did not come from a directory listing, so they may be missing
            // or not be regular files; such a name is passed over.
            if (!source.only.empty()) {
                struct stat st;
                if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            }
            // The first source to give a folder name keeps it. The same path met twice is no
            // conflict and is not logged.
            auto [at, added] = found.emplace(folder, path);
            if (!added && at->second != path)
                log_("catalog " + path + " is left out: " + at->second +
                     " gives the folder the same name");
        }
    }

    std::vector<std::string> changed;
    // A catalog the kernel still refers to stays in catalogs_, out of the folders but reachable by
    // inode, until Forget takes its last lookup. One without lookups goes at once.
    auto retire = [&](Folder& folder) {
        folder.catalog->current = false;
        if (folder.catalog->lookups == 0) Drop(folder.catalog->id);
    };
    // An unchanged folder keeps its Catalog, and with it its inode numbers and cached listings.
    // The others are retired before the erase, while the folder entry still leads to the catalog.
    for (auto it = folders_.begin(); it != folders_.end();) {
        const auto now = found.find(it->first);
        struct stat st;
        const bool same = now != found.end() && now->second == it->second.path &&
                          ::stat(now->second.c_str(), &st) == 0 &&
                          SameFile(st, it->second.catalog->identity);
        if (same) {
            ++it;
            continue;
        }
        changed.push_back(it->first);
        retire(it->second);
        it = folders_.erase(it);
    }
    // Folders left after the first pass are unchanged, so whatever is missing now is either new or
    // a replacement, and gets a fresh id.
    for (const auto& [name, path] : found) {
        if (folders_.count(name) != 0) continue;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) continue;
        auto catalog = std::make_shared<Catalog>();
        catalog->id = nextId_++;
        catalog->folder = name;
        catalog->path = path;
        catalog->identity = st;
        catalogs_[catalog->id] = catalog;
        folders_[name] = Folder{name, path, catalog};
        // A replaced folder was already named when its old catalog was retired.
        if (std::find(changed.begin(), changed.end(), name) == changed.end())
            changed.push_back(name);
    }
    if (!changed.empty()) ::clock_gettime(CLOCK_REALTIME, &rootTime_);
    return changed;
}

// Cache keys are ordered by catalog id, then directory, so the search from the smallest directory
// number finds the catalog's listings side by side. The place in recent_ is erased first because
// the cache entry holds its iterator. Whoever still holds a shared pointer keeps the object alive.
void MountTree::Drop(uint64_t id) {
    catalogs_.erase(id);
    auto it = cache_.lower_bound({id, INT32_MIN});
    while (it != cache_.end() && it->first.first == id) {
        cachedBytes_ -= it->second.listing->Bytes();
        recent_.erase(it->second.place);
        it = cache_.erase(it);
    }
}

// Gives null for an inode whose catalog was dropped; the callers answer ESTALE, or ignore it in
// Forget.
std::shared_ptr<MountTree::Catalog> MountTree::CatalogOf(uint64_t inode) {
    const auto it = catalogs_.find(inode >> kIdShift);
    return it == catalogs_.end() ? nullptr : it->second;
}

// Reads the catalog at first use and returns whether it can be used. Apart from the folder's own
// attributes and the catalog attribute, whatever touches the views, the tree or the names must
// come after a true result.
bool MountTree::Load(Catalog& catalog) {
    if (catalog.loaded) return !catalog.damaged;
    catalog.loaded = true;
    try {
        catalog.views = ReadCatalogViews(catalog.path);
        catalog.tree = DirectoryTree(catalog.views.dirs);
        const int32_t n = catalog.tree.Size();
        std::string_view column;
        // The whole name column is copied in one go when its bytes can be had; otherwise the names
        // are fetched row by row into the same layout.
        if (catalog.views.dirs.GetStringBytes(Props().name, &column)) {
            CopyStrings(column, n, &catalog.dirNames, &catalog.dirNameStart);
        } else {
            catalog.dirNameStart.assign(static_cast<std::size_t>(n) + 1, 0);
            for (int32_t d = 0; d < n; ++d) {
                catalog.dirNames += Props().name(catalog.views.dirs[d]).GetString();
                catalog.dirNameStart[d + 1] = static_cast<uint32_t>(catalog.dirNames.size());
            }
        }
        catalog.fileBase.assign(static_cast<std::size_t>(n), 0);
        catalog.badNamesLogged.assign(static_cast<std::size_t>(n), false);
        // With 10 directories, rows 0 to 9 are directory numbers and the first file gets 10.
        // Without directories, 0 still belongs to the folder itself, so files would start at 1.
        catalog.nextLocal = static_cast<uint64_t>(std::max(n, 1));
        return true;
    } catch (const std::exception& error) {
        catalog.damaged = true;
        // Whatever was read before the failure is let go, so no half-filled views or tree remain.
        catalog.views = CatalogViews();
        catalog.tree = DirectoryTree();
        log_("catalog " + catalog.path + " cannot be read: " + error.what());
        return false;
    }
}

// Must match what the kernel was handed: a count too low lets a retired catalog go while its
// inodes are in use, one too high keeps it for good.
void MountTree::Touch(Catalog& catalog, uint64_t count) {
    catalog.lookups += count;
}

// Returns the listing of a directory row from the cache, or builds it and evicts older ones. Null
// means the directory's files could not be read. dir must be a valid row of a loaded catalog.
std::shared_ptr<const MountTree::Listing> MountTree::ListingOf(Catalog& catalog, int32_t dir) {
    const ListingKey key{catalog.id, dir};
    if (const auto it = cache_.find(key); it != cache_.end()) {
        // Moving the node to the front by splice leaves the iterator stored in the cache entry
        // valid.
        recent_.splice(recent_.begin(), recent_, it->second.place);
        return it->second.listing;
    }
    auto listing = std::make_shared<Listing>();
    const std::span<const int32_t> children = catalog.tree.ChildDirectories(dir);
    listing->subdirs.assign(children.begin(), children.end());
    try {
        const CatalogProperties& p = Props();
        const ValueRef filesOfDir = p.files(catalog.views.dirs[dir]);
        std::string_view column;
        int32_t rows = 0;
        std::vector<int32_t> sizes, sizes2g, dates;
        // The peeks take the columns straight from the nested data. All four must succeed with
        // equal lengths, or everything is read again through the view.
        bool peeked = filesOfDir.PeekNestedStrings(p.name, &column, &rows);
        if (peeked) CopyStrings(column, rows, &listing->names, &listing->nameStart);
        peeked = peeked && filesOfDir.PeekNestedInts(p.size, &sizes) &&
                 filesOfDir.PeekNestedInts(p.size2g, &sizes2g) &&
                 filesOfDir.PeekNestedInts(p.date, &dates) &&
                 sizes.size() == static_cast<std::size_t>(rows) && sizes2g.size() == sizes.size() &&
                 dates.size() == sizes.size();
        if (!peeked) {
            // A catalog held in memory, or one whose directory is built
            // already: read the view itself.
            const View files = filesOfDir.GetView();
            rows = files.GetSize();
            if (files.GetStringBytes(p.name, &column)) {
                CopyStrings(column, rows, &listing->names, &listing->nameStart);
            } else {
                // The peek may have filled the names before a later column failed, so they start
                // afresh.
                listing->names.clear();
                listing->nameStart.assign(static_cast<std::size_t>(rows) + 1, 0);
                for (int32_t f = 0; f < rows; ++f) {
                    listing->names += p.name(files[f]).GetString();
                    listing->nameStart[f + 1] = static_cast<uint32_t>(listing->names.size());
                }
            }
            sizes.resize(rows);
            sizes2g.resize(rows);
            dates.resize(rows);
            for (int32_t f = 0; f < rows; ++f) {
                sizes[f] = p.size(files[f]).GetInt();
                sizes2g[f] = p.size2g(files[f]).GetInt();
                dates[f] = p.date(files[f]).GetInt();
            }
        }
        listing->sizes.resize(rows);
        listing->dates.resize(rows);
        for (int32_t f = 0; f < rows; ++f) {
            listing->sizes[f] = FullFileSize(sizes[f], sizes2g[f]);
            // Cut to 16 bits, so the date is always a valid index into noon_.
            listing->dates[f] = static_cast<uint16_t>(dates[f]);
        }
    } catch (const std::exception& error) {
        // Load can succeed and a directory's files still fail here, since they are first read now.
        // The message comes once per catalog; nothing is cached, so the next call tries again.
        if (!catalog.lateDamageLogged) {
            catalog.lateDamageLogged = true;
            log_("catalog " + catalog.path + " cannot be read: " + error.what());
        }
        return nullptr;
    }

    // Names the kernel cannot take are left out, and said once.
    const int32_t subdirCount = static_cast<int32_t>(listing->subdirs.size());
    // A hidden entry is marked, not removed: removing it would shift the numbers that offsets and
    // file inodes are made from.
    listing->hidden.assign(static_cast<std::size_t>(listing->Entries()), 0);
    std::string leftOut;
    auto check = [&](int32_t entry, std::string_view name) {
        if (UsableName(name)) return;
        listing->hidden[entry] = 1;
        if (!leftOut.empty()) leftOut += ", ";
        leftOut += "'" + Shown(std::string(name)) + "'";
    };
    for (int32_t k = 0; k < subdirCount; ++k) check(k, catalog.DirName(listing->subdirs[k]));
    for (int32_t f = 0; f < listing->Files(); ++f) check(subdirCount + f, listing->FileName(f));
    if (!leftOut.empty() && !catalog.badNamesLogged[dir]) {
        catalog.badNamesLogged[dir] = true;
        log_("catalog " + catalog.path + ": names left out in " +
             Shown(DirectoryPath(catalog.views.dirs, dir)) + ": " + leftOut);
    }

    // The key goes into recent_ first because the cache entry stores its position there.
    recent_.push_front(key);
    cache_[key] = CachedListing{listing, recent_.begin()};
    cachedBytes_ += listing->Bytes();
    // The least recently used listings go first. The one just added stays even if it alone exceeds
    // the limit, and an evicted listing lives on while a caller holds it.
    while (cachedBytes_ > cacheBytes_ && recent_.size() > 1) {
        const auto old = cache_.find(recent_.back());
        cachedBytes_ -= old->second.listing->Bytes();
        cache_.erase(old);
        recent_.pop_back();
    }
    return listing;
}

// A file has only a date, shown as local noon of that day. The conversion is done once per date
// and kept in noon_.
struct timespec MountTree::DateTime(const Catalog& catalog, uint16_t date) const {
    if (date == 0) return catalog.identity.st_mtim;
    std::time_t& noon = noon_[date];
    if (noon == 0) noon = DosDateToLocalTime(date, 12);
    return {noon, 0};
}

MountAttr MountTree::RootAttr() const {
    MountAttr attr;
    attr.inode = kMountRootInode;
    attr.directory = true;
    attr.time = rootTime_;
    // The usual Unix count for a directory: its own entry, its ".", and the ".." of each
    // subfolder. Three catalogs give 5.
    attr.links = static_cast<uint32_t>(2 + folders_.size());
    return attr;
}

// Fills attr either way; the result only says whether the catalog can be read. Lookup, GetAttr and
// ReadDir ignore it, so a damaged catalog still shows as a folder.
bool MountTree::FolderAttr(Catalog& catalog, MountAttr* attr) {
    if (Load(catalog)) {
        *attr = DirAttr(catalog, 0);
        return true;
    }
    // A damaged catalog is still a folder, one that cannot be listed.
    *attr = MountAttr();
    attr->inode = catalog.Inode(0);
    attr->directory = true;
    attr->time = catalog.identity.st_mtim;
    attr->links = 2;
    return false;
}

MountAttr MountTree::DirAttr(const Catalog& catalog, int32_t dir) const {
    MountAttr attr;
    attr.inode = catalog.Inode(static_cast<uint64_t>(dir));
    attr.directory = true;
    attr.time = catalog.identity.st_mtim;
    attr.links = static_cast<uint32_t>(2 + catalog.tree.ChildDirectories(dir).size());
    return attr;
}

// Gives a directory's files a block of consecutive numbers at first need and the same block ever
// after. With 10 directories, a first one with 4 files gets 10 to 13 and the next block starts at
// 14. As nextLocal only grows, ranges stays sorted by base, which the binary searches rely on. A
// directory without files gets no range.
uint64_t MountTree::FileInodeBase(Catalog& catalog, int32_t dir, int32_t files) {
    uint64_t& base = catalog.fileBase[dir];
    if (base == 0 && files > 0) {
        base = catalog.nextLocal;
        catalog.ranges.push_back({base, dir, files});
        catalog.nextLocal += static_cast<uint64_t>(files);
    }
    return base;
}

// FileInodeBase must have run for dir before this; with a base still 0 the file would get a
// directory's number.
MountAttr MountTree::FileAttr(const Catalog& catalog, const Listing& listing, int32_t dir,
                              int32_t file) const {
    MountAttr attr;
    attr.inode = catalog.Inode(catalog.fileBase[dir] + static_cast<uint64_t>(file));
    attr.size = listing.sizes[file];
    attr.time = DateTime(catalog, listing.dates[file]);
    return attr;
}

// Finds a name in a directory and, on success, counts one lookup that the kernel gives back
// through Forget. Failures count nothing.
int MountTree::Lookup(uint64_t parent, std::string_view name, MountAttr* attr) {
    if (parent == kMountRootInode) {
        const auto it = folders_.find(std::string(name));
        if (it == folders_.end()) return ENOENT;
        FolderAttr(*it->second.catalog, attr);
        Touch(*it->second.catalog, 1);
        return 0;
    }
    const std::shared_ptr<Catalog> catalog = CatalogOf(parent);
    if (catalog == nullptr) return ESTALE;
    if (!Load(*catalog)) return EIO;
    const uint64_t local = parent & kLocalMask;
    // A local number past the directories is a file, which has no entries.
    if (local >= static_cast<uint64_t>(catalog->Dirs()))
        return local == 0 ? ENOENT : ENOTDIR;  // a catalog without directories is empty
    const auto dir = static_cast<int32_t>(local);
    const std::shared_ptr<const Listing> listing = ListingOf(*catalog, dir);
    if (listing == nullptr) return EIO;
    const int32_t subdirCount = static_cast<int32_t>(listing->subdirs.size());
    auto nameOf = [&](uint32_t entry) {
        const auto k = static_cast<int32_t>(entry);
        return k < subdirCount ? catalog->DirName(listing->subdirs[k])
                               : listing->FileName(k - subdirCount);
    };
    // Sorted once per cached listing, so later lookups are binary searches. The sort is stable and
    // subdirectories come first, so if a name occurs twice the first entry is the one found.
    std::vector<uint32_t>& byName = listing->byName;
    if (byName.empty() && listing->Entries() > 0) {
        for (int32_t k = 0; k < listing->Entries(); ++k)
            if (!listing->hidden[k]) byName.push_back(static_cast<uint32_t>(k));
        std::stable_sort(byName.begin(), byName.end(),
                         [&](uint32_t a, uint32_t b) { return nameOf(a) < nameOf(b); });
    }
    const auto it = std::lower_bound(
        byName.begin(), byName.end(), name,
        [&](uint32_t entry, std::string_view wanted) { return nameOf(entry) < wanted; });
    if (it == byName.end() || nameOf(*it) != name) return ENOENT;
    const auto k = static_cast<int32_t>(*it);
    if (k < subdirCount) {
        *attr = DirAttr(*catalog, listing->subdirs[k]);
    } else {
        FileInodeBase(*catalog, dir, listing->Files());
        *attr = FileAttr(*catalog, *listing, dir, k - subdirCount);
        // A lookup of a single file shows that the kernel wants file attributes, so ReadDir goes
        // back to handing out full file entries. The directories listed with names only so far are
        // passed on to TakeNamesOnlyListings.
        listingsWithoutFileLookup_ = 0;
        if (!namesOnly_.empty()) {
            namesOnlyTaken_.insert(namesOnlyTaken_.end(), namesOnly_.begin(), namesOnly_.end());
            namesOnly_.clear();
        }
    }
    Touch(*catalog, 1);
    return 0;
}

void MountTree::Forget(uint64_t inode, uint64_t count) {
    if (inode == kMountRootInode) return;
    const std::shared_ptr<Catalog> catalog = CatalogOf(inode);
    if (catalog == nullptr) return;
    // Clamped, so that a count larger than what is held ends at 0 and does not wrap around.
    catalog->lookups -= std::min(count, catalog->lookups);
    // A current catalog stays with no lookups at all, since its folder still leads to it. The
    // local shared pointer keeps the object alive through Drop.
    if (!catalog->current && catalog->lookups == 0) Drop(catalog->id);
}

int MountTree::GetAttr(uint64_t inode, MountAttr* attr) {
    if (inode == kMountRootInode) {
        *attr = RootAttr();
        return 0;
    }
    const std::shared_ptr<Catalog> catalog = CatalogOf(inode);
    if (catalog == nullptr) return ESTALE;
    const uint64_t local = inode & kLocalMask;
    // Answered before the check of Load, so the folder of a damaged catalog still has attributes.
    if (local == 0) {
        FolderAttr(*catalog, attr);
        return 0;
    }
    if (!Load(*catalog)) return EIO;
    if (local < static_cast<uint64_t>(catalog->Dirs())) {
        *attr = DirAttr(*catalog, static_cast<int32_t>(local));
        return 0;
    }
    const auto& ranges = catalog->ranges;
    // Finds the first range starting after the number; the one before it is the only one that can
    // hold it. With bases 10 (4 files) and 14 (2 files), number 13 stops at 14, steps back to 10
    // and is file 3.
    const auto after =
        std::upper_bound(ranges.begin(), ranges.end(), local,
                         [](uint64_t wanted, const Catalog::Range& r) { return wanted < r.base; });
    if (after == ranges.begin()) return ENOENT;
    const Catalog::Range& range = *(after - 1);
    const uint64_t file = local - range.base;
    if (file >= static_cast<uint64_t>(range.count)) return ENOENT;
    // The listing may have been evicted since the number was given out; built again, it has the
    // files in the same order, so the position still fits.
    const std::shared_ptr<const Listing> listing = ListingOf(*catalog, range.dir);
    if (listing == nullptr) return EIO;
    if (file >= static_cast<uint64_t>(listing->Files())) return ENOENT;
    *attr = FileAttr(*catalog, *listing, range.dir, static_cast<int32_t>(file));
    return 0;
}

// The offset passed with an entry is where to go on after it: 1 for ".", 2 for "..", and k + 3 for
// entry k. A call with offset 5 thus resumes at entry 3. When add returns false the entry was not
// taken, and the listing stops there without an error.
int MountTree::ReadDir(uint64_t inode, off_t offset, bool plus, const AddEntry& add) {
    if (offset < 0) return EINVAL;
    if (inode == kMountRootInode) {
        const MountAttr self = RootAttr();
        if (offset == 0 && !add(".", self, false, 1)) return 0;
        if (offset <= 1 && !add("..", self, false, 2)) return 0;
        // Offsets count the folders in name order; a folder added or
        // removed during a listing may shift them by one.
        auto it = folders_.begin();
        off_t k = 0;
        for (; it != folders_.end() && k < offset - 2; ++it) ++k;
        for (; it != folders_.end(); ++it, ++k) {
            MountAttr attr;
            FolderAttr(*it->second.catalog, &attr);
            if (!add(it->first, attr, plus, k + 3)) return 0;
            // Counted only after add took the entry; one that did not fit was never handed out.
            if (plus) Touch(*it->second.catalog, 1);
        }
        return 0;
    }
    const std::shared_ptr<Catalog> held = CatalogOf(inode);
    if (held == nullptr) return ESTALE;
    Catalog& catalog = *held;
    if (!Load(catalog)) return EIO;
    const uint64_t local = inode & kLocalMask;
    // Local number 0 is a folder even in a catalog without directories, hence at least 1.
    if (local >= static_cast<uint64_t>(std::max(catalog.Dirs(), 1))) return ENOTDIR;
    const auto dir = static_cast<int32_t>(local);
    MountAttr self;
    // FolderAttr also serves a catalog without directories, where row 0 does not exist for
    // DirAttr.
    FolderAttr(catalog, &self);
    if (dir != 0) self = DirAttr(catalog, dir);
    const MountAttr parent = dir == 0 ? RootAttr() : DirAttr(catalog, catalog.tree.Parent(dir));
    if (offset == 0 && !add(".", self, false, 1)) return 0;
    if (offset <= 1 && !add("..", parent, false, 2)) return 0;
    if (catalog.Dirs() == 0) return 0;  // a catalog without directories is an empty folder
    const std::shared_ptr<const Listing> listing = ListingOf(catalog, dir);
    if (listing == nullptr) return EIO;
    // Only the start of a listing counts, not its continuations. After more than kWalkListings
    // listings with no file looked up between them, files are passed by name only, while
    // subdirectories keep full entries. The counter stops one past the limit.
    if (offset == 0 && listingsWithoutFileLookup_ <= kWalkListings) ++listingsWithoutFileLookup_;
    const bool fileEntries = plus && listingsWithoutFileLookup_ <= kWalkListings;
    const int32_t subdirCount = static_cast<int32_t>(listing->subdirs.size());
    // Needed even when only names are passed, as the attributes given to add carry the inode
    // number.
    FileInodeBase(catalog, dir, listing->Files());
    for (off_t k = std::max<off_t>(offset - 2, 0); k < listing->Entries(); ++k) {
        // Skipped entries still use up an offset, so a resumed listing lands on the right entry.
        if (listing->hidden[k]) continue;
        const auto entry = static_cast<int32_t>(k);
        const bool subdir = entry < subdirCount;
        const bool handed = subdir ? plus : fileEntries;
        bool fits;
        if (subdir) {
            const int32_t sub = listing->subdirs[entry];
            fits = add(catalog.DirName(sub), DirAttr(catalog, sub), handed, k + 3);
        } else {
            const int32_t file = entry - subdirCount;
            fits =
                add(listing->FileName(file), FileAttr(catalog, *listing, dir, file), handed, k + 3);
        }
        if (!fits) return 0;
        if (handed) {
            // Full entries count as lookups; for files passed by name only, the directory is
            // remembered instead. Comparing with the last one is enough to note it once per pass
            // through its files.
            Touch(catalog, 1);
        } else if (!subdir && (namesOnly_.empty() || namesOnly_.back() != inode) &&
                   namesOnly_.size() < kNamesOnlyHeld) {
            namesOnly_.push_back(inode);
        }
    }
    return 0;
}

// Hands over the collected directories and leaves the list empty. A directory listed several times
// comes out once.
std::vector<uint64_t> MountTree::TakeNamesOnlyListings() {
    std::vector<uint64_t> taken;
    taken.swap(namesOnlyTaken_);
    std::sort(taken.begin(), taken.end());
    taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
    return taken;
}

// Needs a loaded catalog, as it reads the record from its views. Both good and bad verdicts are
// reused for a second; a default time point means never checked.
bool MountTree::VolumePresent(Catalog& catalog) {
    const auto now = std::chrono::steady_clock::now();
    if (catalog.volumeCheckedAt != std::chrono::steady_clock::time_point{} &&
        now - catalog.volumeCheckedAt < std::chrono::seconds(1))
        return catalog.volumePresent;
    // The volume must be there as the catalog recorded it, by the checks a
    // rescan makes before it may replace the catalog.
    const CatalogRecord record = RecordOf(catalog.views.dirs, catalog.views.info);
    const std::optional<std::string> problem = CheckReplacement(record.root, &record);
    catalog.volumeCheckedAt = now;
    catalog.volumePresent = !problem;
    // The same problem is logged once while it lasts. Success clears the text, so the problem is
    // reported again if it returns.
    if (problem && *problem != catalog.volumeProblem)
        log_("catalog " + catalog.path + ": files cannot be read, " + *problem);
    catalog.volumeProblem = problem.value_or(std::string());
    return catalog.volumePresent;
}

// Opens the real file behind a catalog entry. The outputs are set only on success: the caller then
// has the descriptor to close, and owner keeps the catalog alive as long as it is held.
int MountTree::OpenFile(uint64_t inode, int* descriptor, bool* keepCache,
                        std::shared_ptr<void>* owner) {
    if (inode == kMountRootInode) return EISDIR;
    const std::shared_ptr<Catalog> catalog = CatalogOf(inode);
    if (catalog == nullptr) return ESTALE;
    if (!Load(*catalog)) return EIO;
    const uint64_t local = inode & kLocalMask;
    if (local < static_cast<uint64_t>(std::max(catalog->Dirs(), 1))) return EISDIR;
    MountAttr attr;
    // Success also proves that the number lies in a range, so the step back by one from the search
    // below stays inside the vector.
    if (const int error = GetAttr(inode, &attr); error != 0) return error;
    const auto range = std::upper_bound(
        catalog->ranges.begin(), catalog->ranges.end(), local,
        [](uint64_t wanted, const Catalog::Range& r) { return wanted < r.base; })[-1];
    const auto file = static_cast<int32_t>(local - range.base);
    const std::shared_ptr<const Listing> listing = ListingOf(*catalog, range.dir);
    if (listing == nullptr) return EIO;

    if (!VolumePresent(*catalog)) return ENOMEDIUM;
    // The real file, reached one component at a time without following a
    // symbolic link below the root (the scan recorded none as a directory,
    // and a link recorded as a file has the link's own size), and opened
    // without blocking so that a FIFO put in its place cannot stop us.
    std::vector<std::string_view> chain;
    // Collects names from the file's directory up to, but not including, row 0, to be walked in
    // reverse. The step limit ends the loop even if the recorded parents form a circle.
    for (int32_t d = range.dir, steps = 0; d != 0 && steps < catalog->Dirs(); ++steps) {
        chain.push_back(catalog->DirName(d));
        d = catalog->tree.Parent(d);
    }
    const std::string root(catalog->DirName(0));
    // Opened as a mere handle for the openat calls, which needs no read permission on the
    // directory. The root itself may be a symbolic link.
    int at = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Lack of permission or resources is reported as it is; anything else, such as a missing file
    // (ENOENT), means the volume no longer matches and becomes ENOMEDIUM.
    auto unavailable = [](int error) {
        return error == EACCES || error == EPERM || error == EMFILE || error == ENFILE ||
                       error == ENOMEM
                   ? error
                   : ENOMEDIUM;
    };
    if (at < 0) return unavailable(errno);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const int next =
            ::openat(at, std::string(*it).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved at once, because close may change errno.
        const int error = errno;
        ::close(at);
        if (next < 0) return unavailable(error);
        at = next;
    }
    const int fd = ::openat(at, std::string(listing->FileName(file)).c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int error = errno;
    ::close(at);
    if (fd < 0) return unavailable(error);
    struct stat st;
    // The kernel was told the recorded size, so a file that has since grown or shrunk is refused
    // and not served under the wrong length.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) != attr.size) {
        ::close(fd);
        return ENOMEDIUM;
    }
    // What is remembered of opened files stays bounded: forgetting only
    // costs the kernel its cached pages of them.
    if (catalog->opened.size() >= 100000 && catalog->opened.count(inode) == 0)
        catalog->opened.clear();
    // A first open creates a zeroed record to compare with. The comparison must come before the
    // record is overwritten, or every open would seem unchanged.
    Catalog::Seen& seen = catalog->opened[inode];
    *keepCache = seen.device == st.st_dev && seen.inode == st.st_ino &&
                 seen.modified.tv_sec == st.st_mtim.tv_sec &&
                 seen.modified.tv_nsec == st.st_mtim.tv_nsec;
    seen = {st.st_dev, st.st_ino, st.st_mtim};
    *descriptor = fd;
    *owner = catalog;
    return 0;
}

int MountTree::GetXattr(uint64_t inode, std::string_view name, std::string* value) {
    if (inode == kMountRootInode) return ENODATA;
    const std::shared_ptr<Catalog> catalog = CatalogOf(inode);
    if (catalog == nullptr) return ESTALE;
    // Answered without loading, so it works for a damaged catalog too.
    if (name == kCatalogAttribute) {
        *value = catalog->path;
        return 0;
    }
    if (name != kPathAttribute) return ENODATA;
    // Agrees with ListXattr, which does not offer the path of a damaged catalog.
    if (!Load(*catalog)) return ENODATA;
    const uint64_t local = inode & kLocalMask;
    if (local < static_cast<uint64_t>(catalog->Dirs())) {
        std::string path = DirectoryPath(catalog->views.dirs, static_cast<int32_t>(local));
        const char separator = PathSeparator(catalog->views.dirs);
        // A closing separator is dropped, except from a path that is nothing else: "/home/"
        // becomes "/home", but "/" stays.
        if (path.size() > 1 && path.back() == separator) path.pop_back();
        *value = path;
        return 0;
    }
    MountAttr attr;
    if (const int error = GetAttr(inode, &attr); error != 0) return error;
    // As in OpenFile, the successful GetAttr guarantees a range before the position found.
    const auto range = std::upper_bound(
        catalog->ranges.begin(), catalog->ranges.end(), local,
        [](uint64_t wanted, const Catalog::Range& r) { return wanted < r.base; })[-1];
    const std::shared_ptr<const Listing> listing = ListingOf(*catalog, range.dir);
    if (listing == nullptr) return EIO;
    *value = DirectoryPath(catalog->views.dirs, range.dir) +
             std::string(listing->FileName(static_cast<int32_t>(local - range.base)));
    return 0;
}

// Each name ends with a NUL, the form listxattr returns. The path is offered only if the catalog
// can be read.
int MountTree::ListXattr(uint64_t inode, std::string* names) {
    names->clear();
    if (inode == kMountRootInode) return 0;
    const std::shared_ptr<Catalog> catalog = CatalogOf(inode);
    if (catalog == nullptr) return ESTALE;
    names->append(kCatalogAttribute).push_back('\0');
    if (Load(*catalog)) names->append(kPathAttribute).push_back('\0');
    return 0;
}

}  // namespace ravlin::cli
