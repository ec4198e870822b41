// UTF-8 sequence recognition shared by the name decoding, the name checks,
// text fitting and the wildcard match. Only well-formed sequences count:
// no overlong forms, no surrogates, nothing above U+10FFFF. Pure functions,
// safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ravlin {

// Length (1 to 4) of the well-formed UTF-8 sequence that starts at pos, or
// 0 when the bytes there are not one (pos at or past the end gives 0).
// When it returns nonzero and codePoint is given, *codePoint is set.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos,
                               char32_t* codePoint = nullptr);

// The number of bytes one character takes at pos: a well-formed sequence,
// or a single byte that is not part of one. 0 at the end.
inline std::size_t Utf8CharacterStep(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    const std::size_t length = Utf8SequenceLength(text, pos);
    return length == 0 ? 1 : length;
}

// Whether the whole text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// Appends the UTF-8 encoding of a code point (which must be a scalar value).
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace ravlin
