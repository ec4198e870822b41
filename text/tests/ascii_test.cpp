/*
 * Checks the ASCII case folding, the name comparison built on it and the trimming of blanks. A
 * table of string pairs drives both the comparison and the equality test, so the two cannot drift
 * apart. Inputs beyond the ASCII range make sure that such bytes pass through unchanged.
 */
#include "text/ascii.h"

#include <gtest/gtest.h>

namespace ravlin {
namespace {

TEST(CompareNoCaseTest, FoldsAsciiLettersOnly) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"Apple", "apple", 0},
        {"apple", "APPLE", 0},
        {"a", "b", -1},
        {"B", "a", 1},
        {"abc", "ab", 1},
        {"", "", 0},
        {"", "a", -1},
        {"_", "a", -1},  // letters fold to lower case, and '_' < 'a'
        {"_", "A", -1},
        {"Z", "[", 1},                // compared as 'z' (0x7A), above '[' (0x5B)
        {"\xC3\xA9", "\xC3\x89", 1},  // bytes 0x80 and above are never folded
        {"\x80", "z", 1},
    };
    // CompareNoCase promises a sign and no particular size, so the result is reduced to -1, 0 or 1
    // before it is compared.
    for (const Case& c : cases) {
        const int result = CompareNoCase(c.a, c.b);
        const int sign = result < 0 ? -1 : (result > 0 ? 1 : 0);
        EXPECT_EQ(c.sign, sign) << c.a << " vs " << c.b;
        EXPECT_EQ(c.sign == 0, EqualsNoCase(c.a, c.b)) << c.a << " vs " << c.b;
    }
}

TEST(CompareNoCaseTest, ComparesEmbeddedZeroBytes) {
    using namespace std::string_view_literals;
    // The sv literals carry their length, so the comparison must go past the zero byte to find the
    // difference.
    EXPECT_LT(CompareNoCase("a\0a"sv, "a\0b"sv), 0);
    EXPECT_FALSE(EqualsNoCase("a\0"sv, "a"sv));
}

TEST(AsciiCaseTest, MapsOnlyTheTwentySixLetters) {
    EXPECT_EQ(UpperCaseAscii("abz_AZ09 {\xC3\xA9}"), "ABZ_AZ09 {\xC3\xA9}");
    EXPECT_EQ(UpperCaseAscii("readme.txt\xE9\xFF"), "README.TXT\xE9\xFF");
    EXPECT_EQ(LowerCaseAscii("ABZ@[az\xC3\x89"), "abz@[az\xC3\x89");
    // The old content is longer than the result, so any of it left behind would show up here.
    std::string out = "something longer";
    UpperCaseAsciiInto(out, "x`y");
    EXPECT_EQ(out, "X`Y");
    // These four characters are the direct neighbours of the letter ranges, where a bound that is
    // off by one would show.
    EXPECT_EQ(AsciiUpper('`'), '`');
    EXPECT_EQ(AsciiLower('@'), '@');
    EXPECT_EQ(AsciiUpper('{'), '{');
    EXPECT_EQ(AsciiLower('['), '[');
}

TEST(TrimTest, DropsBlanksAtBothEndsOnly) {
    EXPECT_EQ(Trim("  a b \t\r\n"), "a b");
    EXPECT_EQ(Trim(" \t "), "");
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(Trim("x"), "x");
    EXPECT_EQ(Trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // no-break space is text
}

}  // namespace
}  // namespace ravlin
