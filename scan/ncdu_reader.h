// Reading the JSON export that ncdu writes (`ncdu -o FILE`, with
// `-e` also the dates), a directory tree of another tool, as a stream of
// entries.
//
// The export is one JSON array: [major, minor, {metadata}, root], where a
// directory is an array whose first element is the directory's own object
// ({"name": ..., "asize": ..., "mtime": ...}) and whose further elements
// are its entries: an object for a file, an array for a subdirectory.
// Names are the bytes the file system gave, written between quotes with
// '"', '\' and control characters escaped; they need not be UTF-8, which
// is why this reader is our own: it keeps every name as its exact bytes
// (a \uXXXX escape becomes the character's UTF-8 bytes).
//
// What it reads: "name" (required), "asize" (the size in bytes; 0 when
// missing), "mtime" (seconds since 1970; no date when missing), "mode" and
// "excluded". An object that stands for a directory not entered (its
// "mode" says directory, or "excluded" is "otherfs", "kernfs" or
// "frmlnk": a mount point or a firm link) is handed on as an empty
// directory; any other object is a file (symbolic links and special files
// included, as a scan records them). Other keys, the metadata and further
// elements after the root are skipped whatever they hold.
//
// Limits, so that memory does not grow with the export and a hostile file
// is refused rather than obeyed:
//   - major version 1 only (any minor version);
//   - directories nested at most kMaxNcduDepth levels (deeper than any
//     real tree), skipped values at most kMaxSkippedDepth levels;
//   - a text at most kMaxNcduText bytes;
//   - whole numbers within 64 bits for "asize", "mode" and "mtime", and a
//     size a catalog can hold (below 2^62 bytes);
//   - a name that is empty, ".", "..", or holds '/' or a NUL byte is
//     refused (the root's name, a path, may hold '/').
// Memory is the read buffer, the current text and the handler's.
//
// Errors: NcduError with the byte offset where the fault lies (in a
// compressed export, of the decompressed data, which the message says); a
// damaged gzip stream and a failed read too. The
// handler has been called for everything before the fault.
// Threading: one thread; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ravlin {

inline constexpr int kMaxNcduDepth = 4096;
inline constexpr int kMaxSkippedDepth = 256;
inline constexpr std::size_t kMaxNcduText = 65536;

class NcduError : public std::runtime_error {
  public:
    // A fault in the export at offset; "at byte N: " leads the message.
    NcduError(uint64_t offset, const std::string& text);
    // A fault with no place in the export (a failed read).
    explicit NcduError(const std::string& text);
    bool HasOffset() const { return hasOffset_; }
    uint64_t Offset() const { return offset_; }
    // The message without its place.
    const std::string& Text() const { return text_; }

  private:
    std::string text_;
    uint64_t offset_ = 0;
    bool hasOffset_ = false;
};

// Where the export's bytes come from.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Up to n bytes into `into`; 0 at the end. Throws NcduError on failure.
    virtual std::size_t Read(uint8_t* into, std::size_t n) = 0;
};

// A file descriptor (not owned), read to its end; EINTR is retried.
class DescriptorSource : public ByteSource {
  public:
    explicit DescriptorSource(int descriptor) : descriptor_(descriptor) {}
    std::size_t Read(uint8_t* into, std::size_t n) override;

  private:
    int descriptor_;
};

// Bytes held by the caller.
class MemorySource : public ByteSource {
  public:
    MemorySource(const uint8_t* bytes, std::size_t n) : at_(bytes), end_(bytes + n) {}
    std::size_t Read(uint8_t* into, std::size_t n) override;

  private:
    const uint8_t* at_;
    const uint8_t* end_;
};

// One entry as the export gives it. name is valid for the call only.
struct NcduEntry {
    std::string_view name;
    uint64_t size = 0;
    bool hasDate = false;
    int64_t mtime = 0;  // seconds since 1970, when hasDate
};

// What the entries go to, in the export's order (depth-first): Root once,
// then for every directory Directory ... EndDirectory around its entries,
// File for each file; the root's EndDirectory comes last.
class NcduHandler {
  public:
    virtual ~NcduHandler() = default;
    virtual void Root(const NcduEntry& root) = 0;
    virtual void Directory(const NcduEntry& directory) = 0;
    virtual void File(const NcduEntry& file) = 0;
    virtual void EndDirectory() = 0;
};

// Reads the whole export from source (gzip-compressed or not: the gzip
// magic bytes decide) into handler. Returns whether it was compressed.
bool ReadNcduExport(ByteSource& source, NcduHandler& handler);

}  // namespace ravlin
