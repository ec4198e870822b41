// Writing a new storage file front to back, without its tables in memory.
//
// A commit (engine/persist.h) writes the columns of tables held in memory.
// A writer that produces a large file piece by piece (the disk scanner,
// one directory at a time) would have to hold the whole tree first. The
// StreamWriter instead writes each column to the file as soon as its values
// are known and keeps only where it went (a ColumnPlace); the caller builds
// the tree's entries from those places (TreeEntries) and, once everything
// is written, Finish adds the tree and then the header.
//
// The result is an ordinary file of the random-access form
// (doc/file-format.md), marked "JL": every column holds exactly the bytes a
// commit writes for the same values (engine/column_encode.h); only the
// order of the blocks differs, which the layout allows because the tree
// holds every position. The file ends with the tree.
//
// Crash safety: the writer is meant for a new file under a temporary name
// that the caller syncs once and then puts in place (a safe replacement);
// it does not sync by itself, since nothing can see the file before the
// rename. The header is written last: until then the file is not a storage
// at all (a loader takes it for one without views).
//
// Errors: a failed write raises FileException with the file's
// name; a file that would pass 4 GiB raises the disk-full cause. After an
// exception the writer must not be used again.
//
// Threading: one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ravlin {

class File;

// Where one column's bytes lie in the file: size 0 means an empty column,
// which has no position.
struct ColumnPlace {
    uint32_t size = 0;
    uint32_t position = 0;
};

// The entries of a tree, in the order the tree lists them: row counts and
// column places, as tree numbers.
class TreeEntries {
  public:
    void Number(uint32_t value);
    // A column's size and, when it is not empty, its position.
    void Column(ColumnPlace place);
    void Append(const uint8_t* bytes, std::size_t n) {
        bytes_.insert(bytes_.end(), bytes, bytes + n);
    }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::size_t Size() const { return bytes_.size(); }
    void Clear() { bytes_.clear(); }
    void ShrinkToFit() { bytes_.shrink_to_fit(); }

  private:
    std::vector<uint8_t> bytes_;
};

// Reads tree numbers back from TreeEntries bytes, for a caller that edits
// its entries before they are written.
class TreeEntryReader {
  public:
    TreeEntryReader(const uint8_t* bytes, std::size_t n) : at_(bytes), end_(bytes + n) {}
    bool AtEnd() const { return at_ >= end_; }
    uint32_t Number();
    ColumnPlace Column();

  private:
    const uint8_t* at_;
    const uint8_t* end_;
};

class StreamWriter {
  public:
    // Writes into file, which must be empty and open for writing; the
    // file stays the caller's.
    explicit StreamWriter(File& file);
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    // Each writes one column now (nothing for an empty one) and returns
    // its place.
    ColumnPlace Integers(const int32_t* values, uint32_t n);
    ColumnPlace Strings(const std::string_view* values, uint32_t n);
    ColumnPlace Raw(const uint8_t* bytes, uint32_t n);

    // Writes the tree: the structure text of the top-level views (as
    // Storage::Description gives it) and the entries of the root's views
    // in structure order; then the header. Returns the file's length.
    uint32_t Finish(std::string_view structure, const std::vector<uint8_t>& entries);

    // The same in steps, for a tree too large to gather first: BeginTree
    // with the structure text, TreeBytes with the entries in pieces, in
    // order, then Finish. No column may be written once the tree is begun.
    void BeginTree(std::string_view structure);
    void TreeBytes(const uint8_t* bytes, std::size_t n) { Put(bytes, n); }
    uint32_t Finish();

    // Bytes placed so far, header included.
    uint64_t Length() const { return end_; }

  private:
    void Put(const uint8_t* bytes, std::size_t n);
    void Drain();

    File& file_;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> scratch_;
    // Where the buffer's first byte goes, and the end of what is placed.
    uint64_t bufferAt_;
    uint64_t end_;
    uint64_t treeAt_ = 0;
};

}  // namespace ravlin
