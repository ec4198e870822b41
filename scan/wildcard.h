// The name matching of Find: the wildcard match of an upper-case pattern
// against an upper-case name (both upper-cased with UpperCaseAscii, ASCII
// letters only, so no byte of 0x80 or above changes and UTF-8 stays intact).
//
// "*" matches any run of characters, none included; "?" matches exactly one
// character, which is one UTF-8 sequence or one byte that is not part of a
// valid sequence, so the window and the command line agree on names in
// either encoding. Every other pattern byte must equal the name's byte; a
// dot has no special meaning. Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace ravlin {

// Whether the whole name matches the pattern.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace ravlin
