/*
 * Packs a column's integers at widths from 0 to 64 bits and recovers the width from byte size and
 * row count alone. Size and rows pass through WidthFromSize, then AccessorIndex, whose result
 * picks a getter and setter from kAccessorTable. Each setter returns a width that tells its caller
 * whether the column has become too narrow. DecodeInts expands many rows in one call without the
 * accessors, so its results have to match the getters'. BytesForWidth and WidthFromSize mirror
 * each other, and a change to one needs the matching change in the other.
 */
#include "engine/int_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/column.h"

namespace ravlin {

namespace {

// Reads or writes `n` bytes at `offset`, in place when they lie in one
// piece of the column and piece by piece otherwise.
void Load(Column& column, std::uint32_t offset, std::uint8_t* out, std::uint32_t n) {
    if (const std::uint8_t* piece = column.PieceAt(offset, n)) {
        std::memcpy(out, piece, n);
    } else {
        column.CopyOut(offset, out, n);
    }
}

void Store(Column& column, std::uint32_t offset, const std::uint8_t* in, std::uint32_t n) {
    if (column.ContiguousAt(offset) >= n) {
        std::memcpy(column.WritePointer(offset), in, n);
    } else {
        column.CopyIn(offset, in, n);
    }
}

std::int32_t InputInt(const void* in) {
    std::int32_t v;
    std::memcpy(&v, in, 4);
    return v;
}

void OutputInt(void* out, std::int32_t v) {
    std::memcpy(out, &v, 4);
}

void Get0(Column&, std::uint32_t, void* out) {
    // Clears eight bytes so that a 64-bit value reads as zero too; `out` needs room for eight even
    // when an int is wanted.
    std::memset(out, 0, 8);
}
int Set0(Column&, std::uint32_t, const void* in) {
    // Width 0 has no bytes to store into. An int other than 0 reports a width above 0, so the
    // caller has to widen the column and set the value again.
    return WidthNeeded(InputInt(in));
}

template <int kBits>
void GetBits(Column& column, std::uint32_t row, void* out) {
    constexpr std::uint32_t kPerByte = 8 / kBits;
    constexpr std::uint32_t kMask = (1u << kBits) - 1;
    std::uint8_t byte = *column.ReadPointer(row / kPerByte);
    // At width 2, row 5 lies in byte 1 at shift 2. The mask leaves no sign, so the result is 0 to
    // 3.
    OutputInt(out, static_cast<std::int32_t>((byte >> ((row % kPerByte) * kBits)) & kMask));
}

template <int kBits>
int SetBits(Column& column, std::uint32_t row, const void* in) {
    constexpr std::uint32_t kPerByte = 8 / kBits;
    constexpr std::uint32_t kMask = (1u << kBits) - 1;
    std::int32_t v = InputInt(in);
    std::uint32_t shift = (row % kPerByte) * kBits;
    // Up to eight rows share this byte, so it is read, changed only under the mask and written
    // back.
    std::uint8_t* byte = column.WritePointer(row / kPerByte);
    *byte = static_cast<std::uint8_t>((*byte & ~(kMask << shift)) |
                                      ((static_cast<std::uint32_t>(v) & kMask) << shift));
    // A value that fits reports kBits, not its own smaller need, so a setter never suggests
    // narrowing. At width 2, the value 5 is stored as 1 and reports 4; -1 reports 8.
    return (v >= 0 && static_cast<std::uint32_t>(v) <= kMask) ? kBits : WidthNeeded(v);
}

void Get8(Column& column, std::uint32_t row, void* out) {
    OutputInt(out, static_cast<std::int8_t>(*column.ReadPointer(row)));
}

int Set8(Column& column, std::uint32_t row, const void* in) {
    std::int32_t v = InputInt(in);
    *column.WritePointer(row) = static_cast<std::uint8_t>(v);
    // 200 is stored as a byte that would read back as -56, and the reported 16 tells the caller
    // so.
    return (v >= -128 && v <= 127) ? 8 : WidthNeeded(v);
}

// Multi-byte values: `kBigEndian` selects the byte order in the column.
template <int kBytes, bool kBigEndian>
void GetWide(Column& column, std::uint32_t row, void* out) {
    std::uint8_t raw[8];
    Load(column, row * kBytes, raw, kBytes);
    std::uint64_t value = 0;
    for (int k = 0; k < kBytes; ++k) {
        // Takes the most significant byte first in either order: little-endian bytes 34 12 (hex)
        // are visited as 12, 34 and give 0x1234.
        std::uint64_t byte = raw[kBigEndian ? k : kBytes - 1 - k];
        value = (value << 8) | byte;
    }
    if constexpr (kBytes == 2) {
        // The cast to 16 bits restores the sign: 0xFFFF becomes -1, not 65535.
        OutputInt(out, static_cast<std::int16_t>(value));
    } else if constexpr (kBytes == 4) {
        OutputInt(out, static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
    } else {
        std::memcpy(out, &value, 8);
    }
}

template <int kBytes, bool kBigEndian>
int SetWide(Column& column, std::uint32_t row, const void* in) {
    std::uint64_t value;
    if constexpr (kBytes == 8) {
        std::memcpy(&value, in, 8);
    } else {
        value = static_cast<std::uint32_t>(InputInt(in));
    }
    std::uint8_t raw[8];
    for (int k = 0; k < kBytes; ++k) {
        raw[kBigEndian ? kBytes - 1 - k : k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
    Store(column, row * kBytes, raw, kBytes);
    if constexpr (kBytes == 2) {
        std::int32_t v = InputInt(in);
        // Values outside the 16-bit range need 32, the only wider integer width, so WidthNeeded is
        // not asked.
        return (v >= -32768 && v <= 32767) ? 16 : 32;
    } else {
        // Widths 32 and 64 hold every input whole, so they never ask for more.
        return kBytes * 8;
    }
}

}  // namespace

// The order is what AccessorIndex computes: an entry's index is the bit width of its width, and
// big-endian entries sit three places after their little-endian twins. Width 32 is entry 6, or 9
// when swapped; widths up to 8 have no byte order and no twin.
const Accessor kAccessorTable[kNumAccessors] = {
    {Get0, Set0},
    {GetBits<1>, SetBits<1>},
    {GetBits<2>, SetBits<2>},
    {GetBits<4>, SetBits<4>},
    {Get8, Set8},
    {GetWide<2, false>, SetWide<2, false>},
    {GetWide<4, false>, SetWide<4, false>},
    {GetWide<8, false>, SetWide<8, false>},
    {GetWide<2, true>, SetWide<2, true>},
    {GetWide<4, true>, SetWide<4, true>},
    {GetWide<8, true>, SetWide<8, true>},
};

int WidthNeeded(std::int32_t value) {
    static constexpr std::int8_t kSmall[16] = {0, 1, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    if (value >= 0 && value < 16) return kSmall[value];
    // Complementing a negative value gives both signs the same limits: -128 becomes 127 and fits 8
    // bits, -129 becomes 128 and needs 16.
    std::uint32_t u =
        value >= 0 ? static_cast<std::uint32_t>(value) : ~static_cast<std::uint32_t>(value);
    if (u >= 32768) return 32;
    if (u >= 128) return 16;
    return 8;
}

// Plain rounding would give one row at widths 1, 2, 4 and 8 the same single byte. The table keeps
// them apart: one row at width 4 takes 6 bytes, which WidthFromSize(6, 1) turns back into 4.
std::uint32_t BytesForWidth(int width, std::uint32_t rows) {
    // Rows 1-4 at widths 4, 2, 1: sizes no other width gives for that count.
    static constexpr std::uint8_t kSmall[3][4] = {
        {6, 1, 2, 2},  // width 4
        {5, 5, 1, 1},  // width 2
        {3, 3, 4, 5},  // width 1
    };
    if (rows >= 1 && rows <= 4) {
        if (width == 4) return kSmall[0][rows - 1];
        if (width == 2) return kSmall[1][rows - 1];
        if (width == 1) return kSmall[2][rows - 1];
    }
    // Rounds up to whole bytes, in 64 bits so the product cannot wrap: 9 rows at width 4 are 36
    // bits, so 5 bytes.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(width) * rows + 7) / 8);
}

int WidthFromSize(std::uint32_t size, std::uint32_t rows) {
    // Indexed by rows - 1, then size - 1. A 0 marks a size that BytesForWidth gives for no width
    // at that row count, such as 3 bytes for 4 rows.
    static constexpr std::uint8_t kSmall[7][6] = {
        {8, 16, 1, 32, 2, 4}, {4, 8, 1, 16, 2, 0}, {2, 4, 8, 1, 0, 16}, {2, 4, 0, 8, 1, 0},
        {1, 2, 4, 0, 8, 0},   {1, 2, 4, 0, 0, 8},  {1, 2, 0, 4, 0, 0},
    };
    if (rows == 0) return 0;
    if (rows <= 7 && size >= 1 && size <= 6) return kSmall[rows - 1][size - 1];
    std::uint64_t width = static_cast<std::uint64_t>(size) * 8 / rows;
    // The cap keeps the conversion to int in range, and AccessorIndex still rejects so large a
    // width.
    return width > 0xFFFF ? 0xFFFF : static_cast<int>(width);
}

// Returns -1 for widths of 128 or more and then leaves `roundedWidth` unset, so check the result
// first. A width of 10 rounds to 8 and gives index 4.
int AccessorIndex(int width, bool byteOrderSwapped, int* roundedWidth) {
    int bits = std::min(31, static_cast<int>(std::bit_width(static_cast<unsigned>(width))));
    if (bits > 7) return -1;
    *roundedWidth = bits == 0 ? 0 : 1 << (bits - 1);
    if (bits > 4 && byteOrderSwapped) bits += 3;
    return bits;
}

namespace {

// What AccessorIndex makes of WidthFromSize(size, rows) for rows > 0: the
// largest power of two (at most 64) not above size * 8 / rows, 0 when that
// is below 1, or -1 when it is 128 or more. Worked out by multiplying, not
// dividing: a walk over many small columns decodes each one.
int RoundedWidth(std::uint32_t size, std::uint32_t rows) {
    if (rows <= 7 && size >= 1 && size <= 6) {
        int rounded = 0;
        // The result can be ignored because the small table holds no width above 32.
        AccessorIndex(WidthFromSize(size, rows), false, &rounded);
        return rounded;
    }
    const std::uint64_t bits = std::uint64_t{size} * 8;
    if (bits >= std::uint64_t{128} * rows) return -1;
    // For 13 bytes and 10 rows there are 104 bits: 64, 32 and 16 need too many, 8 needs 80 and is
    // taken. Halving 1 gives 0 and ends the loop.
    int width = 64;
    while (width > 0 && std::uint64_t{rows} * static_cast<std::uint32_t>(width) > bits) width /= 2;
    return width;
}

}  // namespace

bool DecodeInts(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t rows,
                bool byteOrderSwapped, std::int32_t* out) {
    if (rows == 0) return true;
    const int width = RoundedWidth(size, rows);
    if (width < 0 || width > 32) return false;
    // The cases below read no more than rows * width bits, so this bound keeps them inside
    // `bytes`.
    if (static_cast<std::uint64_t>(rows) * static_cast<std::uint32_t>(width) >
        static_cast<std::uint64_t>(size) * 8)
        return false;
    // The accessors of a swapped file read big-endian values.
    const bool big = byteOrderSwapped;
    switch (width) {
        case 0:
            std::fill(out, out + rows, 0);
            return true;
        case 1:
        case 2:
        case 4: {
            const std::uint32_t perByte = 8 / static_cast<std::uint32_t>(width);
            const std::uint32_t mask = (1u << width) - 1;
            for (std::uint32_t r = 0; r < rows; ++r) {
                out[r] = static_cast<std::int32_t>(
                    (bytes[r / perByte] >> ((r % perByte) * static_cast<std::uint32_t>(width))) &
                    mask);
            }
            return true;
        }
        case 8:
            for (std::uint32_t r = 0; r < rows; ++r) out[r] = static_cast<std::int8_t>(bytes[r]);
            return true;
        case 16:
            // One loop per byte order: values in the host's order are read
            // as they lie, the others swapped.
            if (big == (std::endian::native == std::endian::big)) {
                for (std::uint32_t r = 0; r < rows; ++r) {
                    std::int16_t value;
                    // Copied rather than read through a pointer cast, since `bytes` need not be
                    // aligned.
                    std::memcpy(&value, bytes + 2 * r, 2);
                    out[r] = value;
                }
            } else {
                for (std::uint32_t r = 0; r < rows; ++r) {
                    std::uint16_t value;
                    std::memcpy(&value, bytes + 2 * r, 2);
                    out[r] = static_cast<std::int16_t>(__builtin_bswap16(value));
                }
            }
            return true;
        case 32:
            if constexpr (std::endian::native == std::endian::little) {
                if (!big) {
                    std::memcpy(out, bytes, std::size_t{rows} * 4);
                    return true;
                }
            }
            // Building the value by shifts gives the same result whatever the host's byte order.
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::uint8_t* p = bytes + 4 * r;
                const std::uint32_t value =
                    big ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                              (std::uint32_t{p[2]} << 8) | p[3]
                        : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
                              (std::uint32_t{p[1]} << 8) | p[0];
                out[r] = static_cast<std::int32_t>(value);
            }
            return true;
        default:
            return false;
    }
}

}  // namespace ravlin
