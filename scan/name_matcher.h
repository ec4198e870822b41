// Find's name matching: one compiled pattern, tested against the stored
// bytes of a name (or of a whole path), shared by the window's Find Next and
// Find Prev and the command line's find.
//
// A pattern is one of three kinds:
// - a text without "*" or "?": the name contains it;
// - a wildcard pattern: the whole name matches it, "*" standing for any run
//   of characters (none included) and "?" for exactly one character;
// - a regular expression (RE2 syntax, matched anywhere in the name, in
//   linear time whatever the pattern).
//
// Letter case is ignored unless asked otherwise, for every letter: both
// sides are compared in their simple Unicode case folding (so "привет"
// finds "ПРИВЕТ", "straße" finds "STRAẞE" but not "STRASSE", and dotted and
// dotless i match only themselves). A name is compared in the form it is
// shown: its bytes when they are valid UTF-8, else their Windows-1252
// decoding, so "?" is one UTF-8 sequence or one byte of such a name.
//
// Names made of ASCII bytes, the common case, are matched on their bytes
// directly, without decoding or copying; other names take the folded path.
//
// A compiled matcher is immutable and may be used from several threads at
// once; copies share the compiled regular expression.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace ravlin {

class NameMatcher {
  public:
    enum class Syntax { kWildcard, kRegex };

    // A matcher that accepts every name.
    NameMatcher();
    // Compiles a pattern. A regular expression that does not compile throws
    // std::invalid_argument with RE2's reason.
    explicit NameMatcher(std::string_view pattern, Syntax syntax = Syntax::kWildcard,
                         bool caseSensitive = false);

    bool MatchesEverything() const { return kind_ == Kind::kEverything; }
    // Whether the pattern is a text that names must contain (no wildcard,
    // no regular expression): what holds it, any longer text holds too.
    bool IsTextToContain() const { return kind_ == Kind::kContains; }
    // For a text to contain: whether its bytes alone decide for names like
    // this one (an ASCII text, and no character in the name that folds into
    // ASCII). Then ByteHolds(part) tells whether the text stands in any
    // part of such a name, even one cut in the middle of a character.
    bool BytesDecide(std::string_view name) const;
    bool ByteHolds(std::string_view part) const;

    // Whether the name (stored bytes) matches.
    bool Matches(std::string_view name) const;

    // Calls onMatch(row, name) in row order for every matching name of
    // rows 0 to rows-1 of a stored string column's bytes (as
    // View::GetStringBytes gives them). A text to contain is searched for
    // in the whole column at once, skipping ahead over bytes that cannot
    // start it, as grep does; other patterns test name by name.
    template <class OnMatch>
    void ForEachMatch(std::string_view column, int32_t rows, OnMatch&& onMatch) const;

  private:
    enum class Kind { kEverything, kContains, kWildcard, kRegex };

    bool MatchesAscii(std::string_view name) const;
    bool MatchesDecoded(std::string_view name) const;
    // For a text to contain beyond ASCII: whether a valid UTF-8 name holds
    // it, compared by forms_.
    bool ContainsForms(std::string_view name) const;
    // Whether ForEachMatch can search the column's bytes for searchText_:
    // every matching name then holds it.
    bool SearchesWholeColumn(std::string_view column) const;
    // The first place at or after from where searchText_ stands in the
    // bytes (ASCII letters folded unless case matters), or npos.
    std::size_t FindText(std::string_view bytes, std::size_t from) const;
    // Whether searchText_ stands at `at` (which has room for it).
    bool TextAt(const char* at) const;

    Kind kind_ = Kind::kEverything;
    bool caseSensitive_ = false;
    // The pattern's characters as compared: folded unless case matters.
    std::u32string characters_;
    // The same as bytes when every one is ASCII (folded to lower case unless
    // case matters); only then can an ASCII name match at all.
    std::string asciiBytes_;
    bool asciiPattern_ = false;
    // The longest run of ASCII characters without a wildcard in the
    // pattern, as compared; every matching name holds it in its bytes.
    std::string asciiRun_;
    // The run holds a letter that a character beyond ASCII folds to (s from
    // long s, k from the Kelvin sign).
    bool runFoldsFromBeyondAscii_ = false;
    // What a whole column is searched for: asciiBytes_ when those bytes
    // alone decide (a text to contain), else asciiRun_; empty when neither
    // can be searched for.
    std::string searchText_;
    // How far the search may move on when the byte under the text's last
    // character is the index (Horspool's rule, letters in both cases).
    std::array<uint8_t, 256> skip_{};
    // 0x20 when the first (last) byte of searchText_ is a letter whose case
    // is ignored: the bit that tells its cases apart.
    uint8_t firstCaseBit_ = 0;
    uint8_t lastCaseBit_ = 0;
    std::shared_ptr<const re2::RE2> regex_;
    // For a text to contain beyond ASCII: for each of its characters, the
    // UTF-8 forms of the characters that compare equal to it (itself only
    // when case matters).
    std::vector<std::vector<std::string>> forms_;
};

// The simple case folding of one code point (itself when it has none).
char32_t FoldCase(char32_t codePoint);

// The characters of a name as it is shown (UTF-8 decoded, or Windows-1252
// when the bytes are not valid UTF-8), case-folded when fold is set,
// written into out.
void DecodeCharacters(std::string_view name, bool fold, std::u32string& out);

// The number of zero bytes in [begin, end), many at a time.
std::size_t CountZeroBytes(const char* begin, const char* end);

// Calls fn(row, text) in row order for rows 0 to rows-1 of a stored string
// column's bytes (as View::GetStringBytes gives them): the texts between
// zero bytes, read where they lie; rows past the stored bytes are empty.
template <class Fn>
void ForEachStoredString(std::string_view bytes, int32_t rows, Fn&& fn) {
    const char* data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t at = 0;
    int32_t row = 0;
    for (; row < rows && at < size; ++row) {
        const void* end = std::memchr(data + at, 0, size - at);
        const std::size_t length =
            end == nullptr ? size - at
                           : static_cast<std::size_t>(static_cast<const char*>(end) - (data + at));
        fn(row, std::string_view(data + at, length));
        at += length + 1;
    }
    for (; row < rows; ++row) fn(row, std::string_view());
}

template <class OnMatch>
void NameMatcher::ForEachMatch(std::string_view column, int32_t rows, OnMatch&& onMatch) const {
    if (!SearchesWholeColumn(column)) {
        ForEachStoredString(column, rows, [&](int32_t row, std::string_view name) {
            if (Matches(name)) onMatch(row, name);
        });
        return;
    }
    // Each place the searched text stands lies inside one name, since it
    // holds no zero byte; the zero bytes before it give the row. Only the
    // names holding it can match; when the text is the whole pattern and
    // its bytes decide, each of them does.
    const bool decides = kind_ == Kind::kContains && asciiPattern_;
    const char* data = column.data();
    std::size_t rowStart = 0;  // where row `row` begins
    int32_t row = 0;
    std::size_t at = 0;
    while ((at = FindText(column, at)) != std::string_view::npos) {
        const char* hit = data + at;
        const auto before = static_cast<int32_t>(CountZeroBytes(data + rowStart, hit));
        if (before > 0) {
            row += before;
            rowStart = static_cast<std::size_t>(
                static_cast<const char*>(::memrchr(data + rowStart, 0, at - rowStart)) - data + 1);
        }
        if (row >= rows) return;
        const void* zero = std::memchr(hit, 0, column.size() - at);
        const std::size_t end =
            zero == nullptr ? column.size()
                            : static_cast<std::size_t>(static_cast<const char*>(zero) - data);
        const std::string_view name(data + rowStart, end - rowStart);
        if (decides || Matches(name)) onMatch(row, name);
        ++row;
        rowStart = at = end + 1;
        if (at >= column.size()) return;
    }
}

}  // namespace ravlin
