// Persist: loads a file's tree of stored tables and commits it back.
//
// The file is an 8-byte header ("JL" or "LJ", 1A, 80, the tree position as
// 32 bits least significant byte first), column blocks anywhere after it,
// and the tree: a stream of variable-length numbers that gives the
// structure text and, for every nested view instance, its row count and the
// size and position of each of its columns (doc/file-format.md). A tree
// position of 0 means the stream form: the tree follows the header with
// every column's bytes inline.
//
// Commit writes the changed columns and a new tree into free space, syncs,
// writes the header, syncs again and truncates. Nothing the current header
// points to is written over before the new header is on disk, so a crash
// leaves either the old or the new state.
//
// Loading reads the tree into compact facts (TreeFacts) and builds no
// nested table: the stored tables build themselves from the facts on first
// use. Committing walks the stored tables through their narrow persistence
// interface (NestedAt, ColumnAt, TypeAt) and writes the facts of the
// instances never built as they were, claiming their columns in place.
//
// Ownership: a Storage owns its Persist, which owns the stored tables'
// context (arena, properties, facts), the root StoredTable and the
// free-space list; the FileStrategy is borrowed.
//
// Errors: file-layer failures propagate as FileException. A damaged file
// (positions outside the file, overlapping blocks, a tree that ends early,
// nesting deeper than kMaxDepth, a tree that would cost more memory than
// LoadBound of the file's length) raises FileException with the damaged
// cause; an unrecognised header loads as an empty storage. A commit
// refuses, before it writes anything, a tree that loading would refuse.
// A commit that fails part way leaves the file's committed state as it was
// and the storage able to commit again.
//
// Threading: single-threaded; one load or commit at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/arena.h"
#include "engine/engine.h"
#include "engine/stored_table.h"

namespace ravlin {

class Column;
class Field;
class FileStrategy;
class StoredTable;

// Writes `value` as a tree number: groups of 7 bits, most significant first,
// as few as hold it; the last byte has its high bit set. Returns the number
// of bytes (1 to 5) written to `out`.
int EncodeVarint(uint32_t value, uint8_t* out);

// Free ranges of a file as pairs [start, end), sorted and not touching. The
// first pair is always [0, 0); the last ends at FFFFFFFF, so that the space
// after the last used byte is one open-ended range.
class FreeSpaceList {
  public:
    // A new file: everything free but the 8-byte header.
    FreeSpaceList();

    // First fit; returns 0 when no range holds `n` bytes (the file would
    // pass 4 GiB).
    uint32_t Allocate(uint32_t n);
    // Marks [start, start + n) used. False when that range is not wholly
    // free (two blocks of a damaged file overlap).
    bool Claim(uint32_t start, uint32_t n);
    // Forgets the smallest free ranges when the list grows too long.
    void Prune();

    // The start of the open-ended last range: the end of the used space.
    uint32_t End() const { return entries[entries.size() - 2]; }
    const std::vector<uint32_t>& Entries() const { return entries; }

    static constexpr std::size_t kPruneAbove = 7500;
    static constexpr std::size_t kPruneTarget = 5000;

  private:
    std::vector<uint32_t> entries;
    // Where the last claim was made (an index into entries, checked before
    // use).
    std::size_t hint = 0;
};

class Persist {
  public:
    // Views nest at most this deep in a file.
    static constexpr int kMaxDepth = 64;
    // Loading a file, and building its tables on first use, allocates at
    // most LoadBound(length) bytes for the tree: a view of default values
    // takes no bytes in the file, so the rows a tree may describe are
    // bounded by the file's length rather than by a fixed count. A few
    // bytes per file row, as real catalogs have, stay far below it.
    static constexpr uint64_t kLoadBytesPerFileByte = 32;
    static constexpr uint64_t kLoadBytesConstant = uint64_t{16} << 20;
    static uint64_t LoadBound(uint64_t fileLength);

    explicit Persist(FileStrategy* strategy);
    ~Persist();

    Persist(const Persist&) = delete;
    Persist& operator=(const Persist&) = delete;

    // Reads the file's tree into the facts: 1 on success, 0 when the header
    // is missing or not recognised (the root is then empty).
    int Load();
    // Writes all changes; 1 when a data column had changed, else 0. Takes
    // the file's write lock without waiting and first checks that the file
    // is as it was loaded or last committed.
    int Commit();

    StoredTable* Root() const { return root.get(); }
    StoreContext* Context() { return &context; }
    FileStrategy* Strategy() const { return strategy; }
    const FreeSpaceList& FreeSpace() const { return *freeSpace; }

  private:
    friend class TreeStream;

    // The file's header and length as loaded or last committed.
    void RememberFileState();
    void CheckFileUnchanged();
    // Refuses (FileException, nothing written) a tree the loader would
    // refuse: views nested too deeply, or more rows than the file's size
    // allows.
    void CheckLoadable();
    int CommitLocked();

    FileStrategy* strategy;
    // Declared before the tree, so that it outlives every object in it.
    StoreContext context;
    std::unique_ptr<FreeSpaceList> freeSpace;
    std::unique_ptr<StoredTable> root;
    std::vector<uint8_t> knownHeader;
    uint64_t knownLength = 0;
};

}  // namespace ravlin
