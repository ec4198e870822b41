// ASCII case, the string comparison and trimming (see ascii.h).
#include "text/ascii.h"

#include <algorithm>

namespace ravlin {

std::string UpperCaseAscii(std::string_view text) {
    std::string out;
    UpperCaseAsciiInto(out, text);
    return out;
}

std::string LowerCaseAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

// Overwrites what out held but can reuse its memory, which spares a caller with many names a new
// string for each one.
void UpperCaseAsciiInto(std::string& out, std::string_view text) {
    out.assign(text);
    for (char& c : out) c = AsciiUpper(c);
}

// Compares bytes as unsigned, so those of 0x80 and above sort after ASCII. Folding to lower case
// also fixes the place of signs between the two alphabets: "_" (0x5F) comes before "a" (0x61),
// where folding to capitals would put it after "Z".
int CompareNoCase(const char* a, uint32_t aLength, const char* b, uint32_t bLength) {
    const uint32_t n = std::min(aLength, bLength);
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (uint32_t i = 0; i < n; ++i) {
        if (x[i] == y[i]) continue;
        const auto cx = static_cast<unsigned char>(AsciiLower(static_cast<char>(x[i])));
        const auto cy = static_cast<unsigned char>(AsciiLower(static_cast<char>(y[i])));
        if (cx != cy) return cx < cy ? -1 : 1;
    }
    // All shared bytes are equal, so the shorter text comes first, as "a.tx" before "a.txt".
    if (aLength == bLength) return 0;
    return aLength < bLength ? -1 : 1;
}

int CompareNoCase(std::string_view a, std::string_view b) {
    return CompareNoCase(a.data(), static_cast<uint32_t>(a.size()), b.data(),
                         static_cast<uint32_t>(b.size()));
}

// Returns a part of the caller's text without copying, so that text must outlive the result. A
// text of blanks alone gives an empty view.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace ravlin
