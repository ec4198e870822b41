// Files stored more than once across catalogs (or within one): the groups
// that `ravlin dupes` prints and the window's "Find duplicates..." lists.
//
// Files match on name (letter case ignored as Find ignores it), size and
// date, or on less when asked. Directories whose whole contents appear
// elsewhere (the same names, sizes and dates below them) make one directory
// group instead of a group per file; a file group whose every copy lies in
// such a directory is left out, since the directory group says it already.
// Groups come largest first, by the bytes that the copies beyond the first
// hold.
//
// Memory stays small per file: adding a catalog keeps one 24-byte key per
// file (a hash of what is matched, the size, and where the file is), and
// only the files whose key occurs more than once are read again, in file
// order, for their names and dates. Directories get a signature computed
// bottom-up from their files' keys and their subdirectories' names and
// signatures, independent of the order in which the catalog stores them.
//
// Not thread-safe; one run per object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"

namespace ravlin {

// What makes two files copies of each other.
enum class DuplicateMatch { kNameSizeDate, kNameSize, kSize };

// A run holds more than it can number: more than 65,534 catalogs, more
// files in one catalog than 32 bits count, or more bytes of names read back
// than 32 bits address.
class DuplicateLimitError : public std::length_error {
  public:
    using std::length_error::length_error;
};

// Told now and then during a long run (about once per directory read) how
// far it has come: done of total steps of the current stage. Returning
// false stops the run.
using DuplicateProgress = std::function<bool(uint64_t done, uint64_t total)>;

struct DuplicateGroup {
    bool directories = false;  // whole directories rather than files
    uint64_t size = 0;         // bytes of one copy
    uint64_t extra = 0;        // bytes that the copies beyond the first hold
    uint32_t count = 0;        // copies, two or more
    uint64_t key = 0;          // orders groups that are otherwise equal
    uint32_t start = 0;        // the first copy, inside the finder
};

// One copy of a group.
struct DuplicateCopy {
    int32_t catalog = 0;  // in the order the catalogs were added
    int32_t dir = 0;      // "dirs" row: the file's directory, or the directory itself
    int32_t file = -1;    // row in the directory's "files" view; -1 for a directory
    std::string name;     // the file's or the directory's stored name
    uint64_t size = 0;    // a file's size; the bytes of the files below a directory
    uint16_t date = 0;    // a file's DOS date; 0 for a directory
};

class DuplicateFinder {
  public:
    // atLeast: files (and directories) of fewer bytes are left out.
    DuplicateFinder(DuplicateMatch by, uint64_t atLeast);
    ~DuplicateFinder();
    DuplicateFinder(const DuplicateFinder&) = delete;
    DuplicateFinder& operator=(const DuplicateFinder&) = delete;

    // Reads the keys of the catalog file (its views already open; the
    // finder keeps them for reading names back). Returns false when
    // progress stopped it: the catalog is then left out. Throws
    // DuplicateLimitError.
    bool Add(const std::string& file, CatalogViews views, const DuplicateProgress& progress = {});

    // Finds the groups, largest first, after the last Add. Returns false
    // when progress stopped it: there are then no groups. Throws
    // DuplicateLimitError.
    bool Find(const DuplicateProgress& progress = {});

    const std::vector<DuplicateGroup>& Groups() const { return groups_; }
    // Copy i (0 to count-1) of a group, in the order they are reported.
    DuplicateCopy Copy(const DuplicateGroup& group, uint32_t i) const;
    // A copy's full path: its directory's path, and the file's name.
    std::string CopyPath(const DuplicateCopy& copy) const;

    int32_t CatalogCount() const { return static_cast<int32_t>(catalogs_.size()); }
    const std::string& CatalogFile(int32_t catalog) const;
    // The base name, as printed.
    const std::string& CatalogName(int32_t catalog) const;
    const View& CatalogDirs(int32_t catalog) const;

  private:
    struct Catalog;
    struct FileKey;
    struct Member;

    void FindDirectoryGroups();
    bool Inside(uint64_t where) const;
    bool ReadMembers(std::vector<Member>& members, const DuplicateProgress& progress);
    bool FileGroups(std::vector<Member>& members, const DuplicateProgress& progress);
    std::string_view NameOf(const Member& m) const;

    DuplicateMatch by_;
    uint64_t atLeast_;
    std::vector<std::unique_ptr<Catalog>> catalogs_;
    std::vector<FileKey> keys_;
    std::vector<DuplicateGroup> groups_;
    std::vector<Member> fileMembers_;
    std::vector<uint64_t> dirMembers_;  // catalog << 48 | dir, per directory group
    std::string names_;
};

}  // namespace ravlin
