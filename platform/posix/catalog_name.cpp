// Name-field characters and the catalog-name check (see catalog_name.h).
#include "platform/posix/catalog_name.h"

#include <locale.h>
#include <wctype.h>

#include "platform/posix/utf8.h"

namespace ravlin {

namespace {

constexpr std::string_view kExtraNameCharacters = "$%'+-@{}~`!#()&_";
constexpr std::string_view kWildcardCharacters = ".?* ";

// Letter classification must not depend on the user's locale, so it is
// asked of the C library's built-in UTF-8 locale.
locale_t UnicodeLocale() {
    static const locale_t locale = [] {
        locale_t created = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (created == static_cast<locale_t>(0)) {
            created = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
        }
        return created;
    }();
    return locale;
}

// Without that locale: everything from U+00C0 up except the known blocks of
// symbols, punctuation, private use and specials.
bool LooksLikeLetter(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kNotLetters[] = {
        {0x2000, 0x2BFF},     // punctuation, symbols, arrows, shapes
        {0x3000, 0x303F},     // CJK punctuation
        {0xE000, 0xF8FF},     // private use
        {0xFE00, 0xFE0F},     // variation selectors
        {0xFEFF, 0xFEFF},     // byte-order mark
        {0xFFF0, 0xFFFF},     // specials
        {0x1F000, 0x1FAFF},   // emoji and pictographs
        {0xE0000, 0x10FFFF},  // tags, private use planes
    };
    if (c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
    for (const Range& range : kNotLetters) {
        if (c >= range.first && c <= range.last) return false;
    }
    return true;
}

bool IsLetterBeyondAscii(char32_t c) {
    if (c < 0x80) return false;
    if (c >= 0x0300 && c <= 0x036F) return true;  // combining accents of decomposed letters
    if (const locale_t locale = UnicodeLocale(); locale != static_cast<locale_t>(0)) {
        return iswalpha_l(static_cast<wint_t>(c), locale) != 0;
    }
    return LooksLikeLetter(c);
}

}  // namespace

bool IsNameCharacter(char32_t c, bool allowWildcards) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    if (c < 0x80) {
        const char ascii = static_cast<char>(c);
        if (kExtraNameCharacters.find(ascii) != std::string_view::npos) return true;
        return allowWildcards && kWildcardCharacters.find(ascii) != std::string_view::npos;
    }
    return IsLetterBeyondAscii(c);
}

bool IsAcceptedNameText(std::string_view text, bool allowWildcards) {
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = 0;
        const std::size_t length = Utf8SequenceLength(text, pos, &c);
        if (length == 0 || !IsNameCharacter(c, allowWildcards)) return false;
        pos += length;
    }
    return true;
}

bool IsValidCatalogName(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.find('/') != std::string_view::npos) {
        return false;
    }
    return IsAcceptedNameText(name, false);
}

}  // namespace ravlin
