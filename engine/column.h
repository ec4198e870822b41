// Column: the bytes of one column of stored data.
//
// A column holds all values of one property of one stored view instance,
// packed one after the other by the format that owns it. It knows nothing
// of types or rows: it deals in 32-bit byte offsets and counts.
//
// A column read from the file and not changed since borrows its bytes in
// place from the file strategy's read-only mapping of the file (no read, no
// copy; memory is the file's pages, which the system may drop and read
// again). The first change copies them into a gap buffer split
// into 4096-byte segments, so that a run of inserts or removes at one place
// moves at most one segment's bytes and no single memory block exceeds 4096
// bytes. They are read from the file lazily, on first access, and dropped
// from memory again after each commit.
// Only the ten most recently changed columns of a file keep their gap (the
// file strategy's OpenGapList); every other changed column is compacted.
//
// Ownership: a column owns its segments and its auxiliary column; the stored
// table owns the column; the file strategy is borrowed.
//
// Errors: a column that the file no longer holds (another program shortened
// it) raises FileException with the changed-on-disk cause, at the fetch or
// at a copy out of the mapping (CopyOut, the first change). Offsets are not checked: callers keep
// them inside the column.
//
// Threading: single-threaded. Pointers into a column stay valid only until
// the next insert, remove, release or gap move of any column of the same
// file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/arena.h"

namespace ravlin {

class FileStrategy;
struct ReadBlock;

class Column : public ArenaObject {
  public:
    static constexpr std::uint32_t kSegmentBits = 12;
    static constexpr std::uint32_t kSegmentSize = 1u << kSegmentBits;
    static constexpr std::uint32_t kSegmentMask = kSegmentSize - 1;

    // An empty column: nowhere in the file, size 0, not dirty.
    explicit Column(FileStrategy* strategy);
    ~Column();

    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;

    // The column's bytes are `size` bytes at `position` of the file.
    // Positions 0 (reads as zeros) and 1 (new content) mark it dirty.
    void SetStored(std::uint32_t position, std::uint32_t size);
    // New content of `size` bytes that the caller fills before reading.
    void SetNew(std::uint32_t size);
    // `size` zero bytes, not yet in the file.
    void SetZeroed(std::uint32_t size);

    std::uint32_t Position() const { return position_; }
    std::uint32_t Size() const { return size_; }
    Column* AuxColumnIfAny() const { return auxColumn_.get(); }
    bool IsDirty() const { return dirty_; }
    // Marks the bytes as differing from the file, so that the next commit
    // writes them again.
    void MarkDirty() { dirty_ = true; }

    // The byte at a logical offset; fetches the column first if needed.
    const std::uint8_t* ReadPointer(std::uint32_t offset);
    // The same, and marks the column dirty.
    std::uint8_t* WritePointer(std::uint32_t offset);
    // The `count` bytes at `offset` through one pointer, or null when they
    // do not lie in one piece (then copy them with CopyOut).
    const std::uint8_t* PieceAt(std::uint32_t offset, std::uint32_t count) {
        EnsureFetched();
        if (borrowed_ != nullptr) return borrowed_ + offset;
        std::uint32_t physical = offset;
        if (offset >= gapPosition_) {
            physical += gapSize_;
        } else if (offset + count > gapPosition_) {
            return nullptr;
        }
        if ((physical & kSegmentMask) + count > kSegmentSize) return nullptr;
        return Physical(physical);
    }
    // All bytes through one pointer, or null when they are not in one piece
    // (or the column is empty).
    const std::uint8_t* Contiguous() {
        EnsureFetched();
        if (borrowed_ != nullptr) return borrowed_;
        if (gapSize_ == 0 && size_ <= kSegmentSize) return segments_[0].get();
        return nullptr;
    }
    // How many bytes from `offset` on can be reached through one pointer:
    // up to the end of its segment, and not past the gap or the end.
    std::uint32_t ContiguousAt(std::uint32_t offset);

    // Makes room for `count` uninitialised bytes at `offset`.
    void InsertBytes(std::uint32_t offset, std::uint32_t count);
    // Deletes `count` bytes at `offset`.
    void RemoveBytes(std::uint32_t offset, std::uint32_t count);

    // The chained second column, created empty when there is none yet.
    Column* AuxColumn();

    // Copies between the column and plain memory, piece by piece.
    void CopyOut(std::uint32_t offset, void* destination, std::uint32_t count);
    void CopyIn(std::uint32_t offset, const void* source, std::uint32_t count);
    void FillZero(std::uint32_t offset, std::uint32_t count);

    // Writes all bytes at `fileOffset` of the file and makes that the
    // column's position; the column is then clean. The bytes stay in memory.
    void SaveAt(std::uint32_t fileOffset);
    // Records that the bytes were written at `fileOffset` by the caller: that
    // becomes the position, and the column is clean.
    void MarkSaved(std::uint32_t fileOffset) {
        position_ = fileOffset;
        dirty_ = false;
    }
    // Frees the bytes in memory; the next access fetches them again.
    void Release();

    // For tests: the state of the segment array and the gap.
    bool IsFetched() const { return !segments_.empty() || borrowed_ != nullptr; }
    // True while the bytes are read in place from a block of the file.
    bool IsBorrowed() const { return borrowed_ != nullptr; }
    std::size_t NumSegmentEntries() const { return segments_.size(); }
    bool HasSegment(std::size_t index) const { return segments_[index] != nullptr; }
    std::uint32_t GapPosition() const { return gapPosition_; }
    std::uint32_t GapSize() const { return gapSize_; }

    // Compacts the column: drops the gap and its spare memory.
    void CloseGap();

  private:
    friend class ColumnIterator;

    void Fetch();
    void EnsureFetched() {
        if (segments_.empty() && borrowed_ == nullptr) Fetch();
    }
    // Fetched, and in segments of the column's own that may be changed.
    void EnsureOwned() {
        EnsureFetched();
        if (borrowed_ != nullptr) CopyBorrowed();
    }
    void CopyBorrowed();
    void DropBorrowed();
    std::uint8_t* Physical(std::uint32_t physical) {
        return segments_[physical >> kSegmentBits].get() + (physical & kSegmentMask);
    }
    std::uint32_t ToPhysical(std::uint32_t offset) const {
        return offset < gapPosition_ ? offset : offset + gapSize_;
    }
    void MoveGap(std::uint32_t target);
    void FreeSegment(std::size_t index) { segments_[index].reset(); }
    void Settle();
    void UpdateGapList(bool open);

    std::vector<std::unique_ptr<std::uint8_t[]>> segments_;
    std::uint32_t position_ = 0;
    std::uint32_t size_ = 0;
    std::unique_ptr<Column> auxColumn_;
    FileStrategy* strategy_;
    // While borrowing: the bytes, and the block that holds them.
    const std::uint8_t* borrowed_ = nullptr;
    ReadBlock* block_ = nullptr;
    std::uint32_t gapPosition_ = 0;
    // Below 4096 between operations; may pass it while an insert works.
    std::uint32_t gapSize_ = 0;
    bool dirty_ = false;
};

// Walks a range of a column in pieces that each lie inside one segment and
// on one side of the gap.
class ColumnIterator {
  public:
    ColumnIterator(Column* column, std::uint32_t start, std::uint32_t end)
        : column_(column), end_(end), offset_(start) {}

    // Moves to the next piece; false when the range is exhausted.
    bool Next();
    // As Next, with the piece cut to at most `max` bytes.
    bool NextAtMost(std::uint32_t max);

    const std::uint8_t* Data() const { return data_; }
    std::uint8_t* WriteData();
    std::uint32_t Length() const { return length_; }
    std::uint32_t Offset() const { return offset_; }

  private:
    Column* column_;
    std::uint32_t end_;
    std::uint32_t offset_;
    std::uint32_t length_ = 0;
    std::uint8_t* data_ = nullptr;
};

}  // namespace ravlin
