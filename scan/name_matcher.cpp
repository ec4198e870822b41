// Find's name matching (see name_matcher.h).
#include "scan/name_matcher.h"

#include <re2/re2.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/posix/names.h"
#include "platform/posix/utf8.h"
#include "text/ascii.h"

namespace ravlin {

namespace {

struct FoldPair {
    char32_t from;
    char32_t to;
};

constexpr FoldPair kCaseFolding[] = {
#include "case_folding_table.inc"
};

constexpr std::array<char, 256> MakeLowerTable() {
    std::array<char, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[i] = AsciiLower(static_cast<char>(i));
    }
    return table;
}
constexpr std::array<char, 256> kLower = MakeLowerTable();

char Lower(char c) {
    return kLower[static_cast<unsigned char>(c)];
}

bool IsAscii(std::string_view text) {
    unsigned char any = 0;
    for (char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// The wildcard match of a whole text, over bytes or code points: greedy,
// with one backtrack point (the last "*" seen), so it runs in linear memory
// without recursion and a pattern of many stars cannot exhaust the stack.
// equal compares one pattern character with one text character.
template <class Char, class Equal>
bool WildcardMatch(std::basic_string_view<Char> pattern, std::basic_string_view<Char> text,
                   Equal equal) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starPattern = std::basic_string_view<Char>::npos;
    std::size_t starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == Char('*')) {
            starPattern = p++;
            starText = t;
            continue;
        }
        if (p < pattern.size() && (pattern[p] == Char('?') || equal(pattern[p], text[t]))) {
            ++p;
            ++t;
            continue;
        }
        if (starPattern == std::basic_string_view<Char>::npos) return false;
        t = ++starText;
        p = starPattern + 1;
    }
    while (p < pattern.size() && pattern[p] == Char('*')) ++p;
    return p == pattern.size();
}

// Whether the name holds the literal, ASCII letters compared in lower case;
// literal is already lower case.
bool ContainsFolded(std::string_view name, std::string_view literal) {
    const std::size_t m = literal.size();
    if (m == 0) return true;
    if (name.size() < m) return false;
    const char first = literal[0];
    const char firstUpper = AsciiUpper(first);
    const std::size_t last = name.size() - m;
    for (std::size_t i = 0; i <= last; ++i) {
        if (name[i] != first && name[i] != firstUpper) continue;
        std::size_t k = 1;
        while (k < m && Lower(name[i + k]) == literal[k]) ++k;
        if (k == m) return true;
    }
    return false;
}

// Whether the name holds the UTF-8 form of long s (U+017F) or the Kelvin
// sign (U+212A), the only characters beyond ASCII that fold into it.
bool HasLongSOrKelvinSign(std::string_view name) {
    return name.find("\xC5\xBF") != std::string_view::npos ||
           name.find("\xE2\x84\xAA") != std::string_view::npos;
}

}  // namespace

char32_t FoldCase(char32_t codePoint) {
    if (codePoint < 0x80) return static_cast<char32_t>(kLower[codePoint]);
    const auto* end = std::end(kCaseFolding);
    const auto* at =
        std::lower_bound(std::begin(kCaseFolding), end, codePoint,
                         [](const FoldPair& pair, char32_t value) { return pair.from < value; });
    return (at != end && at->from == codePoint) ? at->to : codePoint;
}

void DecodeCharacters(std::string_view name, bool fold, std::u32string& out) {
    out.clear();
    if (IsValidUtf8(name)) {
        for (std::size_t at = 0; at < name.size();) {
            char32_t codePoint = 0;
            at += Utf8SequenceLength(name, at, &codePoint);
            out += fold ? FoldCase(codePoint) : codePoint;
        }
        return;
    }
    for (char c : name) {
        const char32_t codePoint = Windows1252CodePoint(static_cast<unsigned char>(c));
        out += fold ? FoldCase(codePoint) : codePoint;
    }
}

NameMatcher::NameMatcher() = default;

NameMatcher::NameMatcher(std::string_view pattern, Syntax syntax, bool caseSensitive)
    : caseSensitive_(caseSensitive) {
    if (syntax == Syntax::kRegex) {
        RE2::Options options;
        options.set_case_sensitive(caseSensitive);
        options.set_log_errors(false);
        options.set_never_capture(true);
        auto regex =
            std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
        if (!regex->ok()) throw std::invalid_argument(regex->error());
        regex_ = std::move(regex);
        kind_ = Kind::kRegex;
        return;
    }
    if (pattern.empty()) return;
    kind_ =
        pattern.find_first_of("*?") == std::string_view::npos ? Kind::kContains : Kind::kWildcard;
    DecodeCharacters(pattern, !caseSensitive, characters_);
    asciiPattern_ =
        std::all_of(characters_.begin(), characters_.end(), [](char32_t c) { return c < 0x80; });
    if (asciiPattern_) {
        for (char32_t c : characters_) asciiBytes_ += static_cast<char>(c);
    } else if (kind_ == Kind::kContains) {
        // Each character of the text as the UTF-8 forms of every character
        // that compares equal to it, so that a UTF-8 name is tested on its
        // bytes, without decoding.
        for (char32_t c : characters_) {
            std::vector<std::string>& forms = forms_.emplace_back();
            if (caseSensitive || FoldCase(c) == c) AppendUtf8(forms.emplace_back(), c);
            if (caseSensitive) continue;
            if (c < 0x80 && AsciiUpper(static_cast<char>(c)) != static_cast<char>(c)) {
                forms.emplace_back(1, AsciiUpper(static_cast<char>(c)));
            }
            for (const FoldPair& pair : kCaseFolding) {
                if (pair.to != c || pair.from < 0x80 || pair.from == c) continue;
                std::string form;
                AppendUtf8(form, pair.from);
                forms.push_back(form);
            }
        }
    }
    // The longest run of ASCII characters that the name must hold as they
    // stand (wildcards end a run).
    std::string run;
    for (std::size_t i = 0; i <= characters_.size(); ++i) {
        const char32_t c = i < characters_.size() ? characters_[i] : U'*';
        if (c < 0x80 && c != U'*' && c != U'?') {
            run += static_cast<char>(c);
            continue;
        }
        if (run.size() > asciiRun_.size()) asciiRun_ = run;
        run.clear();
    }
    runFoldsFromBeyondAscii_ = !caseSensitive && asciiRun_.find_first_of("sk") != std::string::npos;
    // What a column is searched for: the whole text when it alone decides,
    // else the ASCII run that every matching name holds.
    searchText_ = kind_ == Kind::kContains && asciiPattern_ ? asciiBytes_ : asciiRun_;
    if (!searchText_.empty()) {
        auto caseBit = [&](char c) -> uint8_t {
            return !caseSensitive && c >= 'a' && c <= 'z' ? 0x20 : 0;
        };
        firstCaseBit_ = caseBit(searchText_.front());
        lastCaseBit_ = caseBit(searchText_.back());
        // Horspool's table: a byte that is not in the text (but for its last
        // character) lets the search move on by the text's whole length.
        const std::size_t m = searchText_.size();
        skip_.fill(static_cast<uint8_t>(std::min<std::size_t>(m, 255)));
        for (std::size_t j = 0; j + 1 < m; ++j) {
            const auto distance = static_cast<uint8_t>(std::min<std::size_t>(m - 1 - j, 255));
            const auto c = static_cast<unsigned char>(searchText_[j]);
            skip_[c] = distance;
            if (!caseSensitive)
                skip_[static_cast<unsigned char>(AsciiUpper(static_cast<char>(c)))] = distance;
        }
    }
}

bool NameMatcher::MatchesAscii(std::string_view name) const {
    if (kind_ == Kind::kContains) {
        return caseSensitive_ ? name.find(asciiBytes_) != std::string_view::npos
                              : ContainsFolded(name, asciiBytes_);
    }
    if (caseSensitive_)
        return WildcardMatch<char>(asciiBytes_, name, [](char a, char b) { return a == b; });
    return WildcardMatch<char>(asciiBytes_, name, [](char a, char b) { return a == Lower(b); });
}

bool NameMatcher::ContainsForms(std::string_view name) const {
    // A valid UTF-8 name: each form is the whole encoding of one character
    // and begins with a byte that cannot continue one, so a form that
    // stands at a character's start is that character, and a start inside
    // a character matches no form.
    for (std::size_t start = 0; start < name.size(); ++start) {
        std::size_t at = start;
        bool all = true;
        for (const std::vector<std::string>& forms : forms_) {
            const std::string_view rest = name.substr(at);
            const auto form = std::find_if(forms.begin(), forms.end(), [&](const std::string& f) {
                return rest.substr(0, f.size()) == f;
            });
            if (form == forms.end()) {
                all = false;
                break;
            }
            at += form->size();
        }
        if (all) return true;
    }
    return false;
}

bool NameMatcher::MatchesDecoded(std::string_view name) const {
    if (!forms_.empty() && IsValidUtf8(name)) return ContainsForms(name);
    thread_local std::u32string characters;
    DecodeCharacters(name, !caseSensitive_, characters);
    if (kind_ == Kind::kContains)
        return std::u32string_view(characters).find(characters_) != std::u32string_view::npos;
    return WildcardMatch<char32_t>(characters_, characters,
                                   [](char32_t a, char32_t b) { return a == b; });
}

bool NameMatcher::BytesDecide(std::string_view name) const {
    if (kind_ != Kind::kContains || !asciiPattern_ || asciiBytes_.empty()) return false;
    // A name holding long s or the Kelvin sign may match only when decoded.
    return !(runFoldsFromBeyondAscii_ && HasLongSOrKelvinSign(name));
}

bool NameMatcher::ByteHolds(std::string_view part) const {
    return FindText(part, 0) != std::string_view::npos;
}

bool NameMatcher::SearchesWholeColumn(std::string_view column) const {
    if (searchText_.empty()) return false;
    // A name holding long s or the Kelvin sign may match only when decoded.
    return !(runFoldsFromBeyondAscii_ && HasLongSOrKelvinSign(column));
}

std::size_t CountZeroBytes(const char* begin, const char* end) {
    std::size_t count = 0;
    const char* p = begin;
#if defined(__SSE2__)
    // Sixteen bytes at a time into byte-wise sums (at most 255 each), then
    // added up across the lanes.
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        __m128i sums = zero;
        for (int blocks = 0; blocks < 255 && end - p >= 16; ++blocks, p += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(bytes, zero));
        }
        const __m128i total = _mm_sad_epu8(sums, zero);
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(total)) +
                 static_cast<std::size_t>(_mm_extract_epi16(total, 4));
    }
#endif
    // Eight at a time by arithmetic on words.
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
    while (end - p >= 8) {
        uint64_t sums = 0;
        for (int words = 0; words < 255 && end - p >= 8; ++words, p += 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            // Bit 7 of a byte of `nonzero` is set unless the byte is zero.
            const uint64_t nonzero = ((w & kLow7) + kLow7) | w;
            sums += (~nonzero & ~kLow7) >> 7;
        }
        // Eight byte lanes of at most 255 into four of 16 bits, then one.
        const uint64_t pairs = (sums & kEvenBytes) + ((sums >> 8) & kEvenBytes);
        count += static_cast<std::size_t>((pairs * 0x0001000100010001ull) >> 48);
    }
    for (; p < end; ++p) count += *p == 0 ? 1 : 0;
    return count;
}

bool NameMatcher::TextAt(const char* at) const {
    const std::size_t m = searchText_.size();
    if (caseSensitive_) return std::memcmp(at, searchText_.data(), m) == 0;
    for (std::size_t k = 0; k < m; ++k) {
        if (Lower(at[k]) != searchText_[k]) return false;
    }
    return true;
}

std::size_t NameMatcher::FindText(std::string_view bytes, std::size_t from) const {
    const std::size_t m = searchText_.size();
    const std::size_t size = bytes.size();
    if (size < m || from > size - m) return std::string_view::npos;
    const char* data = bytes.data();
    std::size_t i = from;
#if defined(__SSE2__)
    // Sixteen places at a time: only where the text's first and last bytes
    // both stand at their distance is the whole text compared. A letter's
    // two cases differ only in bit 5, which is set before comparing.
    const __m128i firstCase = _mm_set1_epi8(static_cast<char>(firstCaseBit_));
    const __m128i firstByte = _mm_set1_epi8(searchText_[0]);
    const __m128i lastCase = _mm_set1_epi8(static_cast<char>(lastCaseBit_));
    const __m128i lastByte = _mm_set1_epi8(searchText_[m - 1]);
    for (; size - i >= m - 1 + 16; i += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + m - 1));
        const __m128i both =
            _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(first, firstCase), firstByte),
                          _mm_cmpeq_epi8(_mm_or_si128(last, lastCase), lastByte));
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(both)); mask != 0;
             mask &= mask - 1) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
            if (TextAt(data + at)) return at;
        }
    }
#endif
    // The rest (or everything, without vector instructions) by Horspool's
    // rule.
    const char last = searchText_[m - 1];
    while (i <= size - m) {
        const char c = data[i + m - 1];
        if ((caseSensitive_ ? c : Lower(c)) == last && TextAt(data + i)) return i;
        i += skip_[static_cast<unsigned char>(c)];
    }
    return std::string_view::npos;
}

bool NameMatcher::Matches(std::string_view name) const {
    switch (kind_) {
        case Kind::kEverything:
            return true;
        case Kind::kRegex: {
            if (IsValidUtf8(name))
                return RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), *regex_);
            const std::string shown = DecodeName(name);
            return RE2::PartialMatch(shown, *regex_);
        }
        case Kind::kContains:
        case Kind::kWildcard:
            break;
    }
    if (IsAscii(name)) return asciiPattern_ && MatchesAscii(name);
    // A name beyond ASCII is matched decoded, unless the bytes already
    // tell: its ASCII characters are its own, so the longest run of ASCII
    // characters in the pattern must stand in its bytes (a miss is
    // conclusive), and when that run is the whole of a text to contain, a
    // hit is too. Only long s and the Kelvin sign fold into ASCII letters
    // (s, k); a name holding one of them is always decoded.
    if (!asciiRun_.empty() && !(runFoldsFromBeyondAscii_ && HasLongSOrKelvinSign(name))) {
        const bool present = caseSensitive_ ? name.find(asciiRun_) != std::string_view::npos
                                            : ContainsFolded(name, asciiRun_);
        if (!present) return false;
        if (kind_ == Kind::kContains && asciiPattern_) return true;
    }
    return MatchesDecoded(name);
}

}  // namespace ravlin
