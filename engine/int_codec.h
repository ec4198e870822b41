// The adaptive integer encoding of stored columns.
//
// An integer column holds every value at the smallest width that fits all
// of them: 0, 1, 2, 4, 8, 16 or 32 bits (64 for doubles). The width is not
// stored: it follows from the column's byte size and its row count, and the
// writer pads the few sizes that would be ambiguous. Widths 1, 2 and 4 pack
// unsigned values from the low bit of each byte up; 8, 16 and 32 are signed;
// the multi-byte widths use the byte order of the file.
//
// Values are read and written through a pair of accessor functions chosen
// from a fixed table by width and byte order. A setter always stores (the
// value truncated to the width) and reports the width the value needs; a
// report above the current width means the column must be widened.
//
// No errors: every 32-bit value can be stored. Threading: none.
#pragma once

#include <cstdint>

namespace ravlin {

class Column;

// Reads value `row` into `out`: 4 bytes (a host-order int32) for widths up
// to 32, 8 bytes for width 64.
using ValueGetter = void (*)(Column& column, std::uint32_t row, void* out);
// Stores value `row` from `in` (its first 4 bytes as an int32, or all 8 for
// width 64) and returns the width the value needs.
using ValueSetter = int (*)(Column& column, std::uint32_t row, const void* in);

struct Accessor {
    ValueGetter get;
    ValueSetter set;
};

// Entries 0-7: widths 0, 1, 2, 4, 8, 16, 32, 64 in little-endian order;
// 8-10: widths 16, 32, 64 in big-endian order.
inline constexpr int kNumAccessors = 11;
extern const Accessor kAccessorTable[kNumAccessors];

// The smallest width that holds `value`: 0, 1, 2 or 4 for 0..15, otherwise
// 8, 16 or 32 (negative values need at least 8 bits).
int WidthNeeded(std::int32_t value);

// Bytes of a column of `rows` values at `width` bits. For one to four rows
// at widths 1, 2 and 4 the size is one that no other width gives for that
// row count, so that the width can be told from the size.
std::uint32_t BytesForWidth(int width, std::uint32_t rows);

// The width of a loaded column of `size` bytes and `rows` rows, before
// rounding down to a power of two; 0 when no width fits.
int WidthFromSize(std::uint32_t size, std::uint32_t rows);

// Rounds `width` down to a power of two (0 stays 0, at most 64) and gives
// the accessor table index for it and the byte order.
int AccessorIndex(int width, bool byteOrderSwapped, int* roundedWidth);

// Decodes the first `rows` values of a stored column of `size` bytes into
// `out`, as the accessors read them. False (out untouched beyond what was
// written) for a size that gives no width of 32 bits or less.
bool DecodeInts(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t rows,
                bool byteOrderSwapped, std::int32_t* out);

}  // namespace ravlin
