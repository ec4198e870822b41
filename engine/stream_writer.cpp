/*
 * Appends encoded columns and then a tree to a file through one buffer, leaving the first eight
 * bytes free until Finish writes the header there. Integers and Strings encode into a shared
 * scratch buffer and hand it to Raw, which reports where the bytes land; Put buffers them and
 * Drain writes them out. Between calls, end_ equals bufferAt_ plus the buffered byte count.
 */
#include "engine/stream_writer.h"

#include <cstring>

#include "engine/column_encode.h"
#include "engine/file.h"
#include "engine/persist.h"

namespace ravlin {

namespace {

constexpr uint32_t kHeaderSize = 8;
// Writes go to the file in pieces of about this size.
constexpr std::size_t kBufferSize = std::size_t{1} << 20;
// The last byte a file may use: positions are 32-bit, and the open end of
// the free space needs one value above them.
constexpr uint64_t kLimit = 0xFFFFFFFFu;

}  // namespace

void TreeEntries::Number(uint32_t value) {
    uint8_t bytes[5];
    const int n = EncodeVarint(value, bytes);
    bytes_.insert(bytes_.end(), bytes, bytes + n);
}

void TreeEntries::Column(ColumnPlace place) {
    Number(place.size);
    if (place.size != 0) Number(place.position);
}

uint32_t TreeEntryReader::Number() {
    uint32_t value = 0;
    while (at_ < end_) {
        const uint8_t byte = *at_++;
        value = value * 128 + byte;
        if (byte & 0x80) break;
    }
    // The high bit marks a number's last byte and was added in with it, so 128 comes off here. For
    // 300, the bytes 0x02 and 0xAC give 2, then 2 * 128 + 172 = 428, and 428 - 128 = 300.
    return value - 128;
}

ColumnPlace TreeEntryReader::Column() {
    ColumnPlace place;
    place.size = Number();
    if (place.size != 0) place.position = Number();
    return place;
}

StreamWriter::StreamWriter(File& file) : file_(file), bufferAt_(kHeaderSize), end_(kHeaderSize) {
    buffer_.reserve(kBufferSize);
}

StreamWriter::~StreamWriter() = default;

void StreamWriter::Drain() {
    if (buffer_.empty()) return;
    file_.Seek(static_cast<uint32_t>(bufferAt_));
    file_.Write(buffer_.data(), static_cast<uint32_t>(buffer_.size()));
    bufferAt_ += buffer_.size();
    buffer_.clear();
}

void StreamWriter::Put(const uint8_t* bytes, std::size_t n) {
    // Checked before anything is counted or buffered, and in 64 bits, so that the sum cannot wrap.
    if (end_ + n >= kLimit) {
        throw FileException(FileException::Cause::diskFull, -1, file_.Name(),
                            "the file would grow past 4 GiB");
    }
    end_ += n;
    while (n > 0) {
        // A full buffer is drained only when more bytes arrive, so Finish has to drain what is
        // left.
        if (buffer_.size() == kBufferSize) Drain();
        const std::size_t take = std::min(n, kBufferSize - buffer_.size());
        buffer_.insert(buffer_.end(), bytes, bytes + take);
        bytes += take;
        n -= take;
    }
}

ColumnPlace StreamWriter::Raw(const uint8_t* bytes, uint32_t n) {
    ColumnPlace place;
    if (n == 0) return place;
    place.position = static_cast<uint32_t>(end_);
    place.size = n;
    Put(bytes, n);
    return place;
}

ColumnPlace StreamWriter::Integers(const int32_t* values, uint32_t n) {
    EncodeIntegers(values, n, false, scratch_);
    return Raw(scratch_.data(), static_cast<uint32_t>(scratch_.size()));
}

ColumnPlace StreamWriter::Strings(const std::string_view* values, uint32_t n) {
    // Tested before encoding, so that an oversized column is neither built in scratch_ nor has its
    // size cut to 32 bits below.
    if (end_ + StringColumnSize(values, n) >= kLimit) {
        throw FileException(FileException::Cause::diskFull, -1, file_.Name(),
                            "the file would grow past 4 GiB");
    }
    EncodeStrings(values, n, scratch_);
    return Raw(scratch_.data(), static_cast<uint32_t>(scratch_.size()));
}

void StreamWriter::BeginTree(std::string_view structure) {
    treeAt_ = end_;
    TreeEntries head;
    head.Number(0);  // no continuations: the tree is one block
    head.Number(static_cast<uint32_t>(structure.size()));
    Put(head.Bytes().data(), head.Size());
    Put(reinterpret_cast<const uint8_t*>(structure.data()), structure.size());
}

uint32_t StreamWriter::Finish() {
    Drain();
    uint8_t header[kHeaderSize] = {0x4A, 0x4C, 0x1A, 0x80, 0, 0, 0, 0};
    // Lowest byte first: a tree at 0x00012345 is stored as 45 23 01 00.
    for (int k = 0; k < 4; ++k) header[4 + k] = static_cast<uint8_t>(treeAt_ >> (8 * k));
    file_.Seek(0);
    file_.Write(header, kHeaderSize);
    return static_cast<uint32_t>(end_);
}

uint32_t StreamWriter::Finish(std::string_view structure, const std::vector<uint8_t>& entries) {
    BeginTree(structure);
    TreeBytes(entries.data(), entries.size());
    return Finish();
}

}  // namespace ravlin
