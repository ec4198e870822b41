// How many columns a terminal gives a text, for aligning the command
// line's tables. The widths come from a table built into the program
// (Unicode's East Asian Width, with combining marks and format characters
// at zero), so they do not depend on the locale: wcwidth() gives -1 for
// every non-ASCII character under LC_ALL=C. Pure functions, safe on any
// thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace ravlin {

// 2 for East Asian Wide and Fullwidth characters, 0 for combining marks,
// enclosing marks and format characters (but the soft hyphen, shown as 1),
// 1 for every other code point.
int CodePointWidth(char32_t codePoint);

// The columns of a UTF-8 text: the sum of its characters' widths; a byte
// that is not part of a well-formed sequence counts as one column.
std::size_t DisplayWidth(std::string_view text);

}  // namespace ravlin
