// UTF-8 sequence recognition (see utf8.h).
#include "platform/posix/utf8.h"

namespace ravlin {

// The lead byte fixes the length, its own payload bits and the smallest value that length may
// carry; each continuation byte then adds six bits. E2 82 AC starts as 2, becomes 0x82, then
// 0x20AC.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos, char32_t* codePoint) {
    if (pos >= text.size()) return 0;
    // Plain char may be signed, so without the cast bytes from 0x80 up could compare as negative.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        if (codePoint) *codePoint = lead;
        return 1;
    }
    std::size_t length;
    char32_t value;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;  // a continuation byte, C0/C1 (always overlong) or F5..FF
    }
    // pos is below the size here, so the subtraction cannot wrap; a sequence cut off by the end
    // gives 0.
    if (text.size() - pos < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(i);
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 AF gives 0x2F, below 0x800, ED A0 80 the
    // surrogate 0xD800, and F4 90 80 80 gives 0x110000.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    if (codePoint) *codePoint = value;
    return length;
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {  // most names are ASCII
            ++pos;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text, pos);
        // A zero length must end the loop, since pos would never advance.
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

// The value picks the shortest form, so 0xE9 becomes C3 A9. Surrogates are not checked for, and
// Utf8SequenceLength would reject their bytes.
void AppendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace ravlin
