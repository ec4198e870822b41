#include "scan/duplicates.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/name_matcher.h"
#include "text/path.h"

namespace ravlin {

namespace {

uint64_t Mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

uint64_t Combine(uint64_t seed, uint64_t value) {
    return Mix(seed ^ (value + 0x9e3779b97f4a7c15ULL));
}

// A hash of a name's characters as Find compares them (simple case
// folding of every letter). ASCII names, the common case, are hashed on
// their bytes with no decoding.
class FoldedNameHasher {
  public:
    uint64_t operator()(std::string_view name) {
        uint64_t h = 0xcbf29ce484222325ULL;
        bool ascii = true;
        for (char c : name) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x80) {
                ascii = false;
                break;
            }
            h = (h ^ (byte >= 'A' && byte <= 'Z' ? byte + 32 : byte)) * 0x100000001b3ULL;
        }
        if (!ascii) {
            DecodeCharacters(name, true, characters_);
            h = 0xcbf29ce484222325ULL;
            for (char32_t c : characters_) h = (h ^ c) * 0x100000001b3ULL;
        }
        return Mix(h ^ name.size());
    }

  private:
    std::u32string characters_;
};

bool SameFoldedName(std::string_view a, std::string_view b, std::u32string& fa,
                    std::u32string& fb) {
    DecodeCharacters(a, true, fa);
    DecodeCharacters(b, true, fb);
    return fa == fb;
}

// Sorts keys on key and size. The keys are hashes, spread evenly: one
// in-place pass distributes them on their top 16 bits, and the small
// buckets are sorted each on its own. going is told how far the sort has
// come now and then; false from it stops the sort half-done.
template <class Key>
bool SortByKey(std::vector<Key>& keys, const std::function<bool(uint64_t, uint64_t)>& going) {
    constexpr int kShift = 48;
    constexpr uint32_t kBuckets = 1u << 16;
    // How often going is called: a few milliseconds of work apart.
    constexpr uint64_t kMovesPerTick = 1u << 16;
    constexpr uint32_t kBucketsPerTick = 1u << 12;
    std::vector<std::size_t> start(kBuckets + 1, 0);
    for (const Key& k : keys) ++start[(k.key >> kShift) + 1];
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    // Most of the moving happens in the first buckets, so the moves are
    // what is counted.
    const uint64_t count = keys.size();
    uint64_t moves = 0;
    for (uint32_t b = 0; b < kBuckets; ++b) {
        while (next[b] < start[b + 1]) {
            Key k = keys[next[b]];
            for (auto t = static_cast<uint32_t>(k.key >> kShift); t != b;
                 t = static_cast<uint32_t>(k.key >> kShift)) {
                std::swap(k, keys[next[t]++]);
                if (++moves % kMovesPerTick == 0 && !going(std::min(moves, count), 2 * count)) {
                    keys[next[b]] = k;  // into the hole: the keys stay whole
                    return false;
                }
            }
            keys[next[b]++] = k;
        }
    }
    for (uint32_t b = 0; b < kBuckets; ++b) {
        if (b % kBucketsPerTick == 0 && !going(count + count * b / kBuckets, 2 * count))
            return false;
        std::sort(keys.begin() + start[b], keys.begin() + start[b + 1],
                  [](const Key& x, const Key& y) {
                      return x.key != y.key ? x.key < y.key : x.size < y.size;
                  });
    }
    return true;
}

constexpr int kOrdinalBits = 48;
constexpr uint64_t kOrdinalMask = (uint64_t{1} << kOrdinalBits) - 1;

struct Stored {
    std::span<const int32_t> sizes, sizes2g, dates;
    std::vector<int32_t> sizeRows, size2gRows, dateRows;
};

// The size, size2g and date columns of a files view, in one piece each
// where the view keeps them so.
void ReadInts(const View& files, Stored& stored) {
    const CatalogProperties& p = Props();
    const int32_t count = files.GetSize();
    auto read = [&](const IntProperty& prop, std::span<const int32_t>& column,
                    std::vector<int32_t>& rows) {
        if (files.GetInts(prop, &column)) return;
        rows.resize(count);
        for (int32_t f = 0; f < count; ++f) rows[f] = prop(files[f]).GetInt();
        column = rows;
    };
    read(p.size, stored.sizes, stored.sizeRows);
    read(p.size2g, stored.sizes2g, stored.size2gRows);
    read(p.date, stored.dates, stored.dateRows);
}

// Calls fn(f, name) for every file of a files view, reading the names
// where the view keeps them.
template <class Fn>
void ForEachName(const View& files, Fn&& fn) {
    const int32_t count = files.GetSize();
    std::string_view column;
    if (files.GetStringBytes(Props().name, &column)) {
        ForEachStoredString(column, count, fn);
        return;
    }
    for (int32_t f = 0; f < count; ++f) {
        const std::string name = Props().name(files[f]).GetString();
        fn(f, std::string_view(name));
    }
}

}  // namespace

// A file's key: what is matched, hashed; its exact size; and where it is
// (catalog in the top 16 bits, the file's number in its catalog below).
struct DuplicateFinder::FileKey {
    uint64_t key;
    uint64_t size;
    uint64_t where;
};

// One catalog as the run holds it.
struct DuplicateFinder::Catalog {
    std::string file;
    std::string name;  // base name, as printed
    CatalogViews views;
    std::vector<uint32_t> fileStart;  // file numbers of dir d: [fileStart[d], fileStart[d+1])
    std::vector<int32_t> parent;
    std::vector<uint64_t> bytes;  // file bytes below each directory
    std::vector<uint64_t> sigs;   // each directory's contents signature
    std::vector<uint32_t> filesBelow;
    std::vector<bool> covered;   // the signature occurs more than once
    std::vector<bool> reported;  // a member of a reported directory group
    std::vector<bool> inside;    // the directory or one above it is reported

    // The directory of file number ordinal.
    int32_t DirectoryOf(uint32_t ordinal) const {
        const auto next = std::upper_bound(fileStart.begin(), fileStart.end(), ordinal);
        return static_cast<int32_t>(next - fileStart.begin()) - 1;
    }
};

// A file of a possible group, read back for its name and date.
struct DuplicateFinder::Member {
    uint64_t where;
    uint64_t key;
    uint64_t size;
    uint32_t nameOffset = 0;
    uint32_t nameLength = 0;
    int32_t dir = -1;  // -1 until read back
    int32_t file = 0;
    uint16_t date = 0;
};

DuplicateFinder::DuplicateFinder(DuplicateMatch by, uint64_t atLeast)
    : by_(by), atLeast_(atLeast) {}

DuplicateFinder::~DuplicateFinder() = default;

const std::string& DuplicateFinder::CatalogFile(int32_t catalog) const {
    return catalogs_[catalog]->file;
}

const std::string& DuplicateFinder::CatalogName(int32_t catalog) const {
    return catalogs_[catalog]->name;
}

const View& DuplicateFinder::CatalogDirs(int32_t catalog) const {
    return catalogs_[catalog]->views.dirs;
}

std::string_view DuplicateFinder::NameOf(const Member& m) const {
    return std::string_view(names_.data() + m.nameOffset, m.nameLength);
}

bool DuplicateFinder::Inside(uint64_t where) const {
    const Catalog& catalog = *catalogs_[where >> kOrdinalBits];
    return catalog.inside[catalog.DirectoryOf(static_cast<uint32_t>(where & kOrdinalMask))];
}

bool DuplicateFinder::Add(const std::string& file, CatalogViews views,
                          const DuplicateProgress& progress) {
    const auto index = static_cast<uint64_t>(catalogs_.size());
    if (index >= 0xFFFF) throw DuplicateLimitError("too many catalogs for one run");
    auto catalog = std::make_unique<Catalog>();
    catalog->file = file;
    catalog->name = CatalogBaseName(SplitPath(file).name);
    catalog->views = std::move(views);
    const CatalogProperties& p = Props();
    const View& dirs = catalog->views.dirs;
    const int32_t n = dirs.GetSize();
    catalog->fileStart.assign(static_cast<std::size_t>(n) + 1, 0);
    catalog->parent.assign(n, -1);
    catalog->bytes.assign(n, 0);
    catalog->sigs.assign(n, 0);
    catalog->filesBelow.assign(n, 0);
    std::vector<uint64_t> dirNameHash(n, 0);
    std::span<const int32_t> parents;
    std::vector<int32_t> parentRows;
    if (!dirs.GetInts(p.parent, &parents)) {
        parentRows.resize(n);
        for (int32_t d = 0; d < n; ++d) parentRows[d] = p.parent(dirs[d]).GetInt();
        parents = parentRows;
    }
    FoldedNameHasher hash;
    const bool byName = by_ != DuplicateMatch::kSize;
    if (byName)
        ForEachName(dirs, [&](int32_t d, std::string_view name) { dirNameHash[d] = hash(name); });

    // The keys of a catalog that is stopped half-way go again.
    const std::size_t keysBefore = keys_.size();
    uint64_t ordinal = 0;
    Stored stored;
    for (int32_t d = 0; d < n; ++d) {
        if (progress && !progress(static_cast<uint64_t>(d), static_cast<uint64_t>(n))) {
            keys_.resize(keysBefore);
            return false;
        }
        catalog->fileStart[d] = static_cast<uint32_t>(ordinal);
        const int32_t parent = parents[d];
        // A damaged parent (never before its child) leaves the directory
        // out of every directory signature above it.
        catalog->parent[d] = d > 0 && parent >= 0 && parent < d ? parent : -1;
        const View files = p.files(dirs[d]).GetView();
        const int32_t count = files.GetSize();
        if (count == 0) continue;
        ReadInts(files, stored);
        uint64_t sum = 0;
        uint64_t bytes = 0;
        ForEachName(files, [&](int32_t f, std::string_view name) {
            const uint64_t size = FullFileSize(stored.sizes[f], stored.sizes2g[f]);
            const auto date = static_cast<uint16_t>(stored.dates[f]);
            uint64_t key = Mix(size + 1);
            if (byName) key = Combine(key, hash(name));
            if (by_ == DuplicateMatch::kNameSizeDate) key = Combine(key, date);
            sum += Mix(key);
            bytes += size;
            if (size >= atLeast_)
                keys_.push_back({key, size, index << kOrdinalBits | (ordinal + f)});
        });
        ordinal += static_cast<uint64_t>(count);
        if (ordinal > kOrdinalMask || ordinal > UINT32_MAX)
            throw DuplicateLimitError(file + " holds too many files");
        catalog->sigs[d] = sum;
        catalog->bytes[d] = bytes;
        catalog->filesBelow[d] = static_cast<uint32_t>(count);
    }
    catalog->fileStart[n] = static_cast<uint32_t>(ordinal);
    // Bottom-up: every child has a larger row than its parent.
    for (int32_t d = n - 1; d >= 0; --d) {
        catalog->sigs[d] = Combine(Mix(catalog->sigs[d]), catalog->filesBelow[d]);
        const int32_t parent = catalog->parent[d];
        // A directory without files below adds nothing to its parent's
        // contents, so an empty folder left over does not hide a copy.
        if (parent < 0 || catalog->filesBelow[d] == 0) continue;
        catalog->sigs[parent] += Mix(Combine(dirNameHash[d], catalog->sigs[d]));
        catalog->bytes[parent] += catalog->bytes[d];
        catalog->filesBelow[parent] += catalog->filesBelow[d];
    }
    catalogs_.push_back(std::move(catalog));
    return true;
}

void DuplicateFinder::FindDirectoryGroups() {
    struct DirKey {
        uint64_t sig;
        uint64_t where;
    };
    std::vector<DirKey> dirs;
    for (std::size_t c = 0; c < catalogs_.size(); ++c) {
        const Catalog& catalog = *catalogs_[c];
        for (std::size_t d = 0; d < catalog.sigs.size(); ++d) {
            if (catalog.filesBelow[d] == 0) continue;  // holds no file: a duplicate of nothing
            dirs.push_back({catalog.sigs[d], uint64_t{c} << kOrdinalBits | d});
        }
    }
    auto bySig = [](const DirKey& a, const DirKey& b) {
        return a.sig != b.sig ? a.sig < b.sig : a.where < b.where;
    };
    std::sort(dirs.begin(), dirs.end(), bySig);
    for (auto& catalog : catalogs_) {
        const std::size_t n = catalog->sigs.size();
        catalog->covered.assign(n, false);
        catalog->reported.assign(n, false);
        catalog->inside.assign(n, false);
    }
    auto at = [&](uint64_t where) -> Catalog& { return *catalogs_[where >> kOrdinalBits]; };
    for (std::size_t i = 0; i < dirs.size();) {
        std::size_t j = i + 1;
        while (j < dirs.size() && dirs[j].sig == dirs[i].sig) ++j;
        if (j - i > 1)
            for (std::size_t k = i; k < j; ++k)
                at(dirs[k].where).covered[dirs[k].where & kOrdinalMask] = true;
        i = j;
    }
    // The directory groups are made of the covered directories whose parent
    // is not covered: a copy of a copied directory is part of the larger one.
    std::vector<DirKey> tops;
    for (const DirKey& dir : dirs) {
        Catalog& catalog = at(dir.where);
        const auto d = static_cast<int32_t>(dir.where & kOrdinalMask);
        const int32_t parent = catalog.parent[d];
        if (catalog.covered[d] && (parent < 0 || !catalog.covered[parent])) tops.push_back(dir);
    }
    for (std::size_t i = 0; i < tops.size();) {
        std::size_t j = i + 1;
        while (j < tops.size() && tops[j].sig == tops[i].sig) ++j;
        const uint64_t size = at(tops[i].where).bytes[tops[i].where & kOrdinalMask];
        if (j - i > 1 && size >= atLeast_) {
            DuplicateGroup group;
            group.directories = true;
            group.size = size;
            group.extra = size * (j - i - 1);
            group.count = static_cast<uint32_t>(j - i);
            group.key = tops[i].sig;
            group.start = static_cast<uint32_t>(dirMembers_.size());
            groups_.push_back(group);
            for (std::size_t k = i; k < j; ++k) {
                dirMembers_.push_back(tops[k].where);
                at(tops[k].where).reported[tops[k].where & kOrdinalMask] = true;
            }
        }
        i = j;
    }
    for (auto& catalog : catalogs_) {
        for (std::size_t d = 0; d < catalog->sigs.size(); ++d) {
            const int32_t parent = catalog->parent[d];
            catalog->inside[d] = catalog->reported[d] || (parent >= 0 && catalog->inside[parent]);
        }
    }
}

// Reads the names and dates of the members, catalog by catalog in file
// order, so that each directory's files are opened once.
bool DuplicateFinder::ReadMembers(std::vector<Member>& members, const DuplicateProgress& progress) {
    std::sort(members.begin(), members.end(),
              [](const Member& a, const Member& b) { return a.where < b.where; });
    const CatalogProperties& p = Props();
    std::size_t i = 0;
    Stored stored;
    while (i < members.size()) {
        const Catalog& catalog = *catalogs_[members[i].where >> kOrdinalBits];
        const uint64_t catalogBits = members[i].where & ~kOrdinalMask;
        const View& dirs = catalog.views.dirs;
        while (i < members.size() && (members[i].where & ~kOrdinalMask) == catalogBits) {
            if (progress && !progress(i, members.size())) return false;
            const auto ordinal = static_cast<uint32_t>(members[i].where & kOrdinalMask);
            const int32_t d = catalog.DirectoryOf(ordinal);
            const uint32_t first = catalog.fileStart[d];
            const uint32_t end = catalog.fileStart[d + 1];
            const View files = p.files(dirs[d]).GetView();
            ReadInts(files, stored);
            std::size_t k = i;
            ForEachName(files, [&](int32_t f, std::string_view name) {
                if (k >= members.size() || members[k].where != (catalogBits | (first + f))) return;
                Member& m = members[k++];
                m.dir = d;
                m.file = f;
                m.date = static_cast<uint16_t>(stored.dates[f]);
                m.nameOffset = static_cast<uint32_t>(names_.size());
                m.nameLength = static_cast<uint32_t>(name.size());
                names_.append(name);
            });
            // Members that the files view did not hold (a view shorter than
            // it was when counted) are left out.
            while (k < members.size() && (members[k].where & ~kOrdinalMask) == catalogBits &&
                   (members[k].where & kOrdinalMask) < end)
                members[k++].dir = -1;
            i = k;
        }
    }
    if (names_.size() > UINT32_MAX) throw DuplicateLimitError("too many names to hold in one run");
    return true;
}

bool DuplicateFinder::FileGroups(std::vector<Member>& members, const DuplicateProgress& progress) {
    if (!ReadMembers(members, progress)) return false;
    std::erase_if(members, [](const Member& m) { return m.dir < 0; });
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
        if (a.key != b.key) return a.key < b.key;
        if (a.size != b.size) return a.size < b.size;
        return a.where < b.where;
    });
    std::u32string fa, fb;
    auto same = [&](const Member& a, const Member& b) {
        if (a.key != b.key || a.size != b.size) return false;
        // The key is a hash: what it stands for is compared exactly.
        if (by_ == DuplicateMatch::kNameSizeDate && a.date != b.date) return false;
        if (by_ != DuplicateMatch::kSize && NameOf(a) != NameOf(b) &&
            !SameFoldedName(NameOf(a), NameOf(b), fa, fb))
            return false;
        return true;
    };
    std::vector<Member> ordered;
    ordered.reserve(members.size());
    for (std::size_t i = 0; i < members.size();) {
        std::size_t j = i + 1;
        while (j < members.size() && members[j].key == members[i].key &&
               members[j].size == members[i].size)
            ++j;
        // Usually the whole run is one group; a run whose hash stands for
        // several names or dates is split, first member by first member.
        std::vector<bool> taken(j - i, false);
        for (std::size_t a = i; a < j; ++a) {
            if (taken[a - i]) continue;
            const auto start = static_cast<uint32_t>(ordered.size());
            bool anyOutside = false;
            for (std::size_t b = a; b < j; ++b) {
                if (taken[b - i] || (b != a && !same(members[a], members[b]))) continue;
                taken[b - i] = true;
                ordered.push_back(members[b]);
                const Catalog& catalog = *catalogs_[members[b].where >> kOrdinalBits];
                anyOutside = anyOutside || !catalog.inside[members[b].dir];
            }
            const auto count = static_cast<uint32_t>(ordered.size()) - start;
            // A group whose every copy lies in a reported directory group
            // was said there already.
            if (count < 2 || !anyOutside) {
                ordered.resize(start);
                continue;
            }
            DuplicateGroup group;
            group.size = members[a].size;
            group.extra = group.size * (count - 1);
            group.count = count;
            group.key = members[a].key;
            group.start = start;
            groups_.push_back(group);
        }
        i = j;
    }
    fileMembers_ = std::move(ordered);
    return true;
}

bool DuplicateFinder::Find(const DuplicateProgress& progress) {
    // Told in percent: the sort is the first two fifths, the look for
    // repeated keys the third, reading the copies back the rest.
    auto part = [&](uint64_t from, uint64_t to) {
        return [&progress, from, to](uint64_t done, uint64_t total) {
            return !progress || progress(from + (total == 0 ? 0 : done * (to - from) / total), 100);
        };
    };
    auto stopped = [&] {
        groups_.clear();
        dirMembers_.clear();
        return false;
    };
    FindDirectoryGroups();
    // Only keys that occur more than once can be in a group.
    if (!SortByKey(keys_, part(0, 40))) return stopped();
    const auto scanning = part(40, 60);
    std::vector<Member> members;
    std::size_t nextTick = 0;
    for (std::size_t i = 0; i < keys_.size();) {
        if (i >= nextTick) {
            if (!scanning(i, keys_.size())) return stopped();
            nextTick = i + (1 << 16);
        }
        std::size_t j = i + 1;
        while (j < keys_.size() && keys_[j].key == keys_[i].key && keys_[j].size == keys_[i].size)
            ++j;
        // A run whose every copy lies in a reported directory group was
        // said there already: its names are not read back.
        bool anyOutside = false;
        for (std::size_t k = i; k < j && j - i > 1 && !anyOutside; ++k)
            anyOutside = !Inside(keys_[k].where);
        if (anyOutside)
            for (std::size_t k = i; k < j; ++k)
                members.push_back({keys_[k].where, keys_[k].key, keys_[k].size});
        i = j;
    }
    std::vector<FileKey>().swap(keys_);
    if (!FileGroups(members, part(60, 100))) return stopped();
    std::vector<Member>().swap(members);
    std::sort(groups_.begin(), groups_.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        if (a.extra != b.extra) return a.extra > b.extra;
        if (a.size != b.size) return a.size > b.size;
        if (a.directories != b.directories) return a.directories;
        return a.key < b.key;
    });
    return true;
}

DuplicateCopy DuplicateFinder::Copy(const DuplicateGroup& group, uint32_t i) const {
    DuplicateCopy copy;
    if (group.directories) {
        const uint64_t where = dirMembers_[group.start + i];
        const Catalog& catalog = *catalogs_[where >> kOrdinalBits];
        copy.catalog = static_cast<int32_t>(where >> kOrdinalBits);
        copy.dir = static_cast<int32_t>(where & kOrdinalMask);
        copy.name = Props().name(catalog.views.dirs[copy.dir]).GetString();
        copy.size = catalog.bytes[copy.dir];
        return copy;
    }
    const Member& m = fileMembers_[group.start + i];
    copy.catalog = static_cast<int32_t>(m.where >> kOrdinalBits);
    copy.dir = m.dir;
    copy.file = m.file;
    copy.name = NameOf(m);
    copy.size = m.size;
    copy.date = m.date;
    return copy;
}

std::string DuplicateFinder::CopyPath(const DuplicateCopy& copy) const {
    std::string path = DirectoryPath(catalogs_[copy.catalog]->views.dirs, copy.dir);
    if (copy.file >= 0) path += copy.name;
    return path;
}

}  // namespace ravlin
