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

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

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

    // Whether the name (stored bytes) matches.
    bool Matches(std::string_view name) const;

    // Calls onMatch(row) in row order for every value of a stored string
    // column that matches: values are the bytes between zero bytes, rows
    // past the stored ones are empty. The bytes are read where they lie.
    template <class OnMatch>
    void ForEachMatchingValue(const char* bytes, std::size_t size, int32_t rows,
                              OnMatch&& onMatch) const;

  private:
    enum class Kind { kEverything, kContains, kWildcard, kRegex };

    bool MatchesAscii(std::string_view name) const;
    bool MatchesDecoded(std::string_view name) const;

    Kind kind_ = Kind::kEverything;
    bool caseSensitive_ = false;
    // The pattern's characters as compared: folded unless case matters.
    std::u32string characters_;
    // The same as bytes when every one is ASCII (folded to lower case unless
    // case matters); only then can an ASCII name match at all.
    std::string asciiBytes_;
    bool asciiPattern_ = false;
    // The pattern holds a letter that a character beyond ASCII folds to
    // (s from long s, k from the Kelvin sign): a name beyond ASCII that
    // fails the byte test must still be tried folded.
    bool foldsFromBeyondAscii_ = false;
    std::shared_ptr<const re2::RE2> regex_;
};

// The simple case folding of one code point (itself when it has none).
char32_t FoldCase(char32_t codePoint);

// The characters of a name as it is shown (UTF-8 decoded, or Windows-1252
// when the bytes are not valid UTF-8), case-folded when fold is set,
// written into out.
void DecodeCharacters(std::string_view name, bool fold, std::u32string& out);

template <class OnMatch>
void NameMatcher::ForEachMatchingValue(const char* bytes, std::size_t size, int32_t rows,
                                       OnMatch&& onMatch) const {
    std::size_t at = 0;
    int32_t row = 0;
    for (; row < rows && at < size; ++row) {
        const void* end = std::memchr(bytes + at, 0, size - at);
        const std::size_t length =
            end == nullptr ? size - at : static_cast<const char*>(end) - (bytes + at);
        if (Matches(std::string_view(bytes + at, length))) onMatch(row);
        at += length + 1;
    }
    // Rows that are not stored hold the empty name.
    if (row < rows && Matches(std::string_view())) {
        for (; row < rows; ++row) onMatch(row);
    }
}

}  // namespace ravlin
