// Display width of UTF-8 text. See display_width.h.
#include "platform/posix/display_width.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/posix/utf8.h"

namespace ravlin {

namespace {

struct WidthRange {
    char32_t first;
    char32_t last;
    uint8_t width;
};

constexpr WidthRange kWidthRanges[] = {
#include "platform/posix/display_width_table.inc"
};

}  // namespace

int CodePointWidth(char32_t codePoint) {
    // Below U+0300 every character is one column; this keeps ASCII and
    // Latin-1 names off the search.
    if (codePoint < 0x300) return 1;
    const auto* end = std::end(kWidthRanges);
    const auto* range =
        std::upper_bound(std::begin(kWidthRanges), end, codePoint,
                         [](char32_t c, const WidthRange& r) { return c < r.first; });
    if (range == std::begin(kWidthRanges)) return 1;
    --range;
    return codePoint <= range->last ? range->width : 1;
}

std::size_t DisplayWidth(std::string_view text) {
    std::size_t width = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t codePoint = 0;
        const std::size_t length = Utf8SequenceLength(text, pos, &codePoint);
        if (length == 0) {
            ++width;
            ++pos;
            continue;
        }
        width += static_cast<std::size_t>(CodePointWidth(codePoint));
        pos += length;
    }
    return width;
}

}  // namespace ravlin
