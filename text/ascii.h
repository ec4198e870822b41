// ASCII letter case and the one string comparison of the whole system.
//
// Names on disk and in catalogs are byte strings (UTF-8 as a rule, but any
// bytes may occur). Only the 26 ASCII letters have a case here: every other
// byte, 0x80 and above included, is left as it is and compares by its
// unsigned value. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ravlin {

constexpr char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// The value of a hexadecimal digit (either case), or -1 for any other
// character.
constexpr int HexDigitValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
constexpr bool IsAsciiLower(char c) {
    return c >= 'a' && c <= 'z';
}

// The text with its ASCII letters in upper (lower) case.
std::string UpperCaseAscii(std::string_view text);
std::string LowerCaseAscii(std::string_view text);
// The same, written into `out` (which keeps its capacity between calls).
void UpperCaseAsciiInto(std::string& out, std::string_view text);

// The string comparison used for names everywhere: for string values,
// property keys and view names in the engine, for directory listings, for
// catalog names. ASCII letters compare without regard to case (folded to
// lower case, so "_" sorts before letters); every other byte compares by
// its unsigned value. A string that is a prefix of the other sorts first.
// Returns negative, 0 or positive.
int CompareNoCase(const char* a, uint32_t aLength, const char* b, uint32_t bLength);
int CompareNoCase(std::string_view a, std::string_view b);
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

// The text without the spaces, tabs, carriage returns and line feeds at its
// two ends.
std::string_view Trim(std::string_view text);

}  // namespace ravlin
