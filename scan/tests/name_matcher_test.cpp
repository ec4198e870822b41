// Find's name matcher: the byte path for ASCII names against the decoded
// path, Unicode letter case, regular expressions, and whole columns.
#include "scan/name_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <stdexcept>
#include <string>
#include <vector>

namespace ravlin {
namespace {

// The plain form of the wildcard match: every name decoded and folded, then
// matched by recursion over code points. Slow, and obviously right.
bool PlainWildcard(std::u32string_view pattern, std::u32string_view name) {
    if (pattern.empty()) return name.empty();
    if (pattern[0] == U'*') {
        for (std::size_t skip = 0; skip <= name.size(); ++skip) {
            if (PlainWildcard(pattern.substr(1), name.substr(skip))) return true;
        }
        return false;
    }
    if (name.empty()) return false;
    if (pattern[0] != U'?' && pattern[0] != name[0]) return false;
    return PlainWildcard(pattern.substr(1), name.substr(1));
}

bool PlainMatch(const std::string& pattern, const std::string& name) {
    std::u32string p;
    std::u32string n;
    DecodeCharacters(pattern, true, p);
    DecodeCharacters(name, true, n);
    if (pattern.find_first_of("*?") == std::string::npos) return n.find(p) != std::u32string::npos;
    return PlainWildcard(p, n);
}

const std::vector<std::string>& Patterns() {
    static const std::vector<std::string> patterns = {"read",
                                                      "READ",
                                                      "read*",
                                                      "*.txt",
                                                      "?.txt",
                                                      "*",
                                                      "?",
                                                      "a*b*c",
                                                      "*s*",
                                                      "k",
                                                      "ab?",
                                                      "\xC3\xA9",              // é in UTF-8
                                                      "R\xC3\x89SUM\xC3\x89",  // RÉSUMÉ
                                                      "*\xC3\xA9*.doc",
                                                      "??",
                                                      "*?*",
                                                      "st",
                                                      "KELVIN",
                                                      "mun",
                                                      "m\xC3\xBCnchen",
                                                      "txt",
                                                      "E.T"};
    return patterns;
}

const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = {
        "",
        "README.TXT",
        "Thread.doc",
        "readme",
        "a.txt",
        "ab.txt",
        "\xC3\xA9.txt",              // é.txt in UTF-8
        "\xE9.txt",                  // é.txt in Windows-1252
        "R\xC9SUM\xC9.DOC",          // RÉSUMÉ.DOC in Windows-1252
        "r\xC3\xA9sum\xC3\xA9.doc",  // résumé.doc in UTF-8
        "a*b?c",
        "*",
        "?",
        "aXbYc",
        "\xC5\xBFt",  // long s, then t: folds to "st"
        "\xE2\x84\xAA"
        "elvin",               // Kelvin sign: folds to "k"
        "M\xC3\x9CNCHEN.jpg",  // MÜNCHEN.jpg
        "Mun",
        "\xFF\xFE",  // not UTF-8
        "ab\x81",    // not UTF-8, a byte Windows-1252 leaves undefined
        "TXT",
        "e.t",
        "x.txt.txt",
    };
    return names;
}

TEST(NameMatcherTest, AgreesWithThePlainMatchOnEveryPatternAndName) {
    for (const std::string& pattern : Patterns()) {
        const NameMatcher matcher(pattern);
        for (const std::string& name : Names()) {
            EXPECT_EQ(matcher.Matches(name), PlainMatch(pattern, name))
                << "pattern '" << pattern << "' name '" << name << "'";
        }
    }
}

TEST(NameMatcherTest, IgnoresTheCaseOfEveryLetterBySimpleFolding) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"привет", "ПРИВЕТ.jpg", true},
        {"ПРИВЕТ", "привет.jpg", true},
        {"über", "ÜBER.txt", true},
        {"σοφία", "ΣΟΦΊΑ", true},
        {"ς", "Σ", true},  // final sigma folds to sigma
        {"straße", "STRAẞE.txt", true},
        {"STRAẞE", "straße.txt", true},
        {"straße", "STRASSE.txt", false},  // no full folding: ß is not "ss"
        {"strasse", "straße.txt", false},
        {"i", "İstanbul", false},  // dotted capital I matches only itself
        {"İ", "İstanbul", true},
        {"ı", "IRMAK", false},  // dotless i matches only itself
        {"ı", "ırmak", true},
        {"I", "ırmak", false},
        {"café", "CAF\xC9", true},  // a Windows-1252 name, as it is shown
        {"CAFÉ", "caf\xE9.txt", true},
        {"café", "CAFE", false},
        {"kü", "\xE2\x84\xAA\xC3\x9C.txt", true},  // Kelvin sign, Ü
        {"sü", "\xC5\xBF\xC3\xBC", true},          // long s, ü
        {"\xC3\xBC"
         "ber",
         "\xC3\xA4"
         "ber",
         false},  // ü is not ä (same lead byte)
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameMatcher(c.pattern).Matches(c.name), c.matches)
            << c.pattern << " / " << c.name;
    }
    // With case: a character beyond ASCII matches only itself.
    const NameMatcher exact("\xC3\x9C", NameMatcher::Syntax::kWildcard, true);
    EXPECT_TRUE(exact.Matches("M\xC3\x9CNCHEN"));
    EXPECT_FALSE(exact.Matches("m\xC3\xBCnchen"));
    EXPECT_TRUE(exact.Matches("M\xDCNCHEN"));  // Windows-1252, as it is shown
}

TEST(NameMatcherTest, CaseSensitiveMatchesCaseAsStored) {
    const NameMatcher matcher("Photo", NameMatcher::Syntax::kWildcard, true);
    EXPECT_TRUE(matcher.Matches("Photo1.jpg"));
    EXPECT_FALSE(matcher.Matches("photo1.jpg"));
    EXPECT_FALSE(NameMatcher("привет", NameMatcher::Syntax::kWildcard, true).Matches("ПРИВЕТ"));
    EXPECT_TRUE(NameMatcher("*.JPG", NameMatcher::Syntax::kWildcard, true).Matches("A.JPG"));
    EXPECT_FALSE(NameMatcher("*.JPG", NameMatcher::Syntax::kWildcard, true).Matches("a.jpg"));
}

TEST(NameMatcherTest, RegularExpressionsMatchAnywhereInLinearTime) {
    const auto regex = [](const char* pattern, bool caseSensitive = false) {
        return NameMatcher(pattern, NameMatcher::Syntax::kRegex, caseSensitive);
    };
    EXPECT_TRUE(regex("py[t]hon3").Matches("python3.11"));
    EXPECT_TRUE(regex("py[t]hon3").Matches("PYTHON3"));
    EXPECT_FALSE(regex("py[t]hon3", true).Matches("PYTHON3"));
    EXPECT_TRUE(regex("^img_[0-9]{4}\\.jpe?g$").Matches("IMG_0042.JPG"));
    EXPECT_FALSE(regex("^img_[0-9]{4}\\.jpe?g$").Matches("IMG_42.JPG"));
    EXPECT_TRUE(regex("привет").Matches("ПРИВЕТ.jpg"));
    EXPECT_TRUE(regex("^caf\xC3\xA9$").Matches("CAF\xC9"));  // shown as Windows-1252
    // The classic pattern that makes a backtracking engine take exponential
    // time: RE2 answers at once.
    const std::string name = std::string(5000, 'a') + "!";
    EXPECT_FALSE(regex("^(a+)+$").Matches(name));
    EXPECT_FALSE(regex("(a|aa)*b").Matches(name));
    EXPECT_THROW(regex("py[thon"), std::invalid_argument);
}

TEST(NameMatcherTest, AWholeColumnGivesTheRowsThatMatchOneByOne) {
    // The names as a stored column: zero bytes between them, the last one
    // without, and two more rows that are not stored (empty).
    std::string column;
    for (const std::string& name : Names()) column += name + '\0';
    column.pop_back();
    const auto rows = static_cast<int32_t>(Names().size() + 2);
    for (const std::string& pattern : Patterns()) {
        for (bool caseSensitive : {false, true}) {
            const NameMatcher matcher(pattern, NameMatcher::Syntax::kWildcard, caseSensitive);
            std::vector<int32_t> expected;
            for (int32_t row = 0; row < rows; ++row) {
                const std::string name =
                    row < static_cast<int32_t>(Names().size()) ? Names()[row] : "";
                if (matcher.Matches(name)) expected.push_back(row);
            }
            std::vector<int32_t> found;
            matcher.ForEachMatch(column, rows, [&](int32_t row, std::string_view name) {
                found.push_back(row);
                EXPECT_EQ(name, row < static_cast<int32_t>(Names().size()) ? Names()[row] : "");
            });
            EXPECT_EQ(found, expected) << pattern << (caseSensitive ? " (case)" : "");
        }
    }
}

// A long column, the names at every alignment between fillers of every
// length, many times over: the search takes sixteen places at a time and
// counts zero bytes eight at a time, and neither may lose a row or a hit
// at the seams.
TEST(NameMatcherTest, ALongColumnGivesTheRowsThatMatchOneByOne) {
    std::vector<std::string> names;
    for (int round = 0; round < 40; ++round) {
        for (const std::string& name : Names()) {
            names.push_back(std::string(static_cast<std::size_t>(round % 19), 'x'));
            names.push_back(name);
            if (round % 3 == 0) names.emplace_back();
        }
    }
    std::string column;
    for (const std::string& name : names) column += name + '\0';
    const auto rows = static_cast<int32_t>(names.size());
    for (const std::string& pattern : Patterns()) {
        for (bool caseSensitive : {false, true}) {
            const NameMatcher matcher(pattern, NameMatcher::Syntax::kWildcard, caseSensitive);
            std::vector<int32_t> expected, found;
            for (int32_t row = 0; row < rows; ++row) {
                if (matcher.Matches(names[static_cast<std::size_t>(row)])) expected.push_back(row);
            }
            matcher.ForEachMatch(column, rows, [&](int32_t row, std::string_view name) {
                found.push_back(row);
                EXPECT_EQ(name, names[static_cast<std::size_t>(row)]);
            });
            EXPECT_EQ(found, expected) << pattern << (caseSensitive ? " (case)" : "");
        }
    }
}

TEST(StoredStringsTest, ZeroBytesAreCountedManyAtATime) {
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes.push_back(i % 7 == 0 || i % 11 == 0 ? '\0' : "\x01\x80\xff a"[i % 5]);
    for (std::size_t begin : {0u, 1u, 7u}) {
        for (std::size_t end :
             {begin, begin + 9, std::size_t{2047}, std::size_t{2048}, bytes.size()}) {
            EXPECT_EQ(CountZeroBytes(bytes.data() + begin, bytes.data() + end),
                      static_cast<std::size_t>(
                          std::count(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(end), '\0')))
                << begin << " " << end;
        }
    }
}

TEST(StoredStringsTest, TextsAreTakenBetweenZeroBytesAndMissingRowsAreEmpty) {
    // Four stored values; the last stored one has no zero byte, and the two
    // rows after it are not stored at all.
    const std::string column("photo.jpg\0notes\0\0PHOTO2", 24);
    std::vector<std::string> texts;
    ForEachStoredString(column, 6, [&](int32_t row, std::string_view text) {
        EXPECT_EQ(row, static_cast<int32_t>(texts.size()));
        texts.emplace_back(text);
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"photo.jpg", "notes", "", "PHOTO2", "", ""}));
    // Bytes beyond the view's rows (a damaged file) are not read.
    texts.clear();
    ForEachStoredString(column, 2,
                        [&](int32_t, std::string_view text) { texts.emplace_back(text); });
    EXPECT_EQ(texts, (std::vector<std::string>{"photo.jpg", "notes"}));
}

}  // namespace
}  // namespace ravlin
