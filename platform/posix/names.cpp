// Name decoding and escaping (see names.h).
#include "platform/posix/names.h"

#include <algorithm>

#include "platform/posix/utf8.h"
#include "text/ascii.h"

namespace ravlin {

namespace {

// Windows-1252 for 0x80-0x9F; the undefined five map to the C1 controls of
// the same value. 0xA0-0xFF are the Latin-1 code points.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

char32_t Windows1252CodePoint(unsigned char byte) {
    return (byte >= 0x80 && byte < 0xA0) ? kWindows1252High[byte - 0x80] : byte;
}

std::string DecodeName(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            AppendUtf8(out, Windows1252CodePoint(byte));
        }
    }
    return out;
}

std::string EscapeControlBytes(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string NameForCommandLine(std::string_view bytes, bool backslashSeparates) {
    std::string text = DecodeName(bytes);
    if (!backslashSeparates && text.find('\\') != std::string::npos) {
        std::string doubled;
        doubled.reserve(text.size() + 8);
        for (char c : text) {
            if (c == '\\') doubled += '\\';
            doubled += c;
        }
        text.swap(doubled);
    }
    return EscapeControlBytes(text);
}

TypedMatch MatchTypedName(std::string_view stored, std::string_view typed) {
    if (stored == typed) return TypedMatch::exact;
    // Printable ASCII without a backslash is shown as it is stored.
    const bool shownAsStored = std::all_of(
        stored.begin(), stored.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; });
    if (shownAsStored)
        return EqualsNoCase(stored, typed) ? TypedMatch::ignoringCase : TypedMatch::none;
    const std::string forms[] = {DecodeName(stored), NameForTextLine(stored),
                                 NameForCommandLine(stored, false)};
    for (const std::string& form : forms) {
        if (form == typed) return TypedMatch::exact;
    }
    if (EqualsNoCase(stored, typed)) return TypedMatch::ignoringCase;
    for (const std::string& form : forms) {
        if (EqualsNoCase(form, typed)) return TypedMatch::ignoringCase;
    }
    return TypedMatch::none;
}

std::string ShownMessage(std::string_view message) {
    // Messages join texts already made readable with raw file names taken
    // from errors (a file layer error names the file as given). Each piece
    // that is not UTF-8 is read as Windows-1252, the way names are shown,
    // and control characters are escaped so that a name cannot move the
    // cursor, ring the bell or split the message.
    std::string text;
    text.reserve(message.size());
    std::size_t pos = 0;
    while (pos < message.size()) {
        const std::size_t length = Utf8SequenceLength(message, pos);
        if (length > 0) {
            text.append(message, pos, length);
            pos += length;
        } else {
            text += DecodeName(message.substr(pos, 1));
            ++pos;
        }
    }
    return EscapeControlBytes(text);
}

}  // namespace ravlin
