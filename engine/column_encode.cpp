/*
 * Turns arrays of integers or strings into packed column bytes. The integer side finds one width
 * from the least and greatest value, sizes a zeroed buffer for it and writes the rows in that
 * width. The string side cuts values at their first zero byte, drops empty rows at the end and
 * joins the rest with zero bytes; the size function and the encoder follow the same rules, so the
 * buffer fits exactly.
 */
#include "engine/column_encode.h"

#include <algorithm>
#include <cstring>

#include "engine/int_codec.h"

namespace ravlin {

int IntegerColumnWidth(const int32_t* values, uint32_t n) {
    if (n == 0) return 0;
    // Every value between the least and the greatest needs no more than
    // the wider of those two.
    int32_t low = values[0];
    int32_t high = values[0];
    for (uint32_t r = 1; r < n; ++r) {
        low = std::min(low, values[r]);
        high = std::max(high, values[r]);
    }
    return std::max(WidthNeeded(low), WidthNeeded(high));
}

void EncodeIntegers(const int32_t* values, uint32_t n, bool bigEndian, std::vector<uint8_t>& out) {
    out.clear();
    const int width = IntegerColumnWidth(values, n);
    if (width == 0) return;
    // The zero fill is needed, as widths below 8 OR their bits into the bytes.
    out.assign(BytesForWidth(width, n), 0);
    uint8_t* bytes = out.data();
    switch (width) {
        case 1:
            for (uint32_t r = 0; r < n; ++r)
                bytes[r >> 3] = static_cast<uint8_t>(bytes[r >> 3] | ((values[r] & 1) << (r & 7)));
            break;
        // Four rows share a byte: row 5 with value 3 goes to byte 1, shifted by 2, and adds 0x0C.
        case 2:
            for (uint32_t r = 0; r < n; ++r)
                bytes[r >> 2] =
                    static_cast<uint8_t>(bytes[r >> 2] | ((values[r] & 3) << ((r & 3) * 2)));
            break;
        case 4:
            for (uint32_t r = 0; r < n; ++r)
                bytes[r >> 1] =
                    static_cast<uint8_t>(bytes[r >> 1] | ((values[r] & 15) << ((r & 1) * 4)));
            break;
        case 8:
            for (uint32_t r = 0; r < n; ++r) bytes[r] = static_cast<uint8_t>(values[r]);
            break;
        case 16:
            for (uint32_t r = 0; r < n; ++r) {
                // Unsigned, so that the shifts act on the two's complement bits: -2 is stored as
                // FE FF, or FF FE when big endian.
                const uint32_t v = static_cast<uint32_t>(values[r]);
                uint8_t* at = bytes + 2 * static_cast<std::size_t>(r);
                at[bigEndian ? 1 : 0] = static_cast<uint8_t>(v);
                at[bigEndian ? 0 : 1] = static_cast<uint8_t>(v >> 8);
            }
            break;
        default:
            for (uint32_t r = 0; r < n; ++r) {
                const uint32_t v = static_cast<uint32_t>(values[r]);
                uint8_t* at = bytes + 4 * static_cast<std::size_t>(r);
                for (int k = 0; k < 4; ++k)
                    at[bigEndian ? 3 - k : k] = static_cast<uint8_t>(v >> (8 * k));
            }
            break;
    }
}

namespace {

// A value as a row holds it: up to its first zero byte.
std::string_view Text(std::string_view value) {
    return value.substr(0, value.find('\0'));
}

}  // namespace

uint64_t StringColumnSize(const std::string_view* values, uint32_t n) {
    uint32_t last = n;
    while (last > 0 && Text(values[last - 1]).empty()) --last;
    if (last == 0) return 0;
    // Starts with the separators between stored rows: "ab", "", "c", "" has last = 3 and takes 2 +
    // 3 = 5 bytes.
    uint64_t total = static_cast<uint64_t>(last) - 1;
    for (uint32_t r = 0; r < last; ++r) total += Text(values[r]).size();
    return total;
}

void EncodeStrings(const std::string_view* values, uint32_t n, std::vector<uint8_t>& out) {
    out.clear();
    // As set row by row: empty rows at the end stay unstored, and the last
    // stored row has no zero byte after it.
    uint32_t last = n;
    while (last > 0 && Text(values[last - 1]).empty()) --last;
    if (last == 0) return;
    out.resize(static_cast<std::size_t>(StringColumnSize(values, n)));
    uint8_t* at = out.data();
    for (uint32_t r = 0; r < last; ++r) {
        const std::string_view value = Text(values[r]);
        // An empty view may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (!value.empty()) std::memcpy(at, value.data(), value.size());
        at += value.size();
        if (r + 1 < last) *at++ = 0;
    }
}

}  // namespace ravlin
