// Which characters a name field accepts, and whether a text may name a new
// catalog. The scan dialog's name field, the Find dialog's name field and
// the command line all ask here, for typed and pasted text alike.
//
// Accepted in any name: ASCII letters and digits, the extra name characters
// $ % ' + - @ { } ~ ` ! # ( ) & _, and letters beyond ASCII (with the
// combining accents that decomposed names use). With wildcards allowed (the
// Find pattern) also ". ? * " (dot, question mark, asterisk, blank). A
// catalog name never contains "/", is never "." or "..", and never starts
// with "." (the file would be hidden). Pure functions, safe on any thread.
#pragma once

#include <string_view>

namespace ravlin {

// Whether one character (a Unicode code point) may be typed into a name.
bool IsNameCharacter(char32_t character, bool allowWildcards);

// Whether every character of the UTF-8 text is accepted; text that is not
// valid UTF-8 is refused.
bool IsAcceptedNameText(std::string_view text, bool allowWildcards);

// Whether the text may name a new catalog (the file is the text + ".rvc").
bool IsValidCatalogName(std::string_view name);

}  // namespace ravlin
