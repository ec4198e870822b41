// Names as text: stored name bytes turned into UTF-8 for display and for
// the text listings, and the escaping that keeps one entry on one line.
//
// Names are stored as the bytes the file system returned. Catalogs written
// on Windows hold Windows-1252 names, so bytes that are not valid UTF-8 are
// read as Windows-1252; the five bytes that code page leaves without a
// character (81, 8D, 8F, 90, 9D) become U+0081 and so on, so no byte is
// ever lost. Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace ravlin {

// The name as UTF-8: unchanged when it is valid UTF-8, else every byte
// decoded as Windows-1252.
std::string DecodeName(std::string_view bytes);

// The character that one byte stands for in Windows-1252 (the five bytes
// without one give the C1 control of the same value).
char32_t Windows1252CodePoint(unsigned char byte);

// The text with the bytes 0x00-0x1F and 0x7F written as \n, \t or \xNN
// (two lower-case hex digits), for the command line and the export. Nothing
// else is escaped; a backslash stays as it is.
std::string EscapeControlBytes(std::string_view text);

// A stored name or root as one line of text output: decoded, then escaped.
inline std::string NameForTextLine(std::string_view bytes) {
    return EscapeControlBytes(DecodeName(bytes));
}

// A message as it is shown to the user, on a terminal or in a message box:
// each piece that is not UTF-8 read as Windows-1252, and control
// characters escaped as above (a line break too), so that a file name in an
// error text can neither move the cursor, ring the bell nor split the
// message. Messages join texts already readable with raw file names taken
// from errors, so it is applied to the outside pieces, never to line breaks
// of the message's own.
std::string ShownMessage(std::string_view message);

// A stored name or path as a field of the command line's text output:
// decoded, a backslash written as "\\", then escaped, so that every field
// reads back one way. With backslashSeparates (paths of a catalog written
// on Windows, where a name cannot hold one) backslashes stay single.
std::string NameForCommandLine(std::string_view bytes, bool backslashSeparates);

// How a name typed by the user (a catalog name, a path component) matches
// a stored name: exactly, when the typed text is the stored bytes or a
// form the name is shown in (decoded from Windows-1252, escaped as on the
// command line), so that "CAF\xC9" can be typed back as shown, "CAFÉ";
// ignoring the case of ASCII letters, when one of those is equal so; or
// not at all.
enum class TypedMatch { none, ignoringCase, exact };
TypedMatch MatchTypedName(std::string_view stored, std::string_view typed);

}  // namespace ravlin
