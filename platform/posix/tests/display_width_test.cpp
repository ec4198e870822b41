#include "platform/posix/display_width.h"

#include <gtest/gtest.h>

namespace ravlin {
namespace {

TEST(DisplayWidthTest, ColumnsAsATerminalShowsThem) {
    struct Case {
        const char* text;
        std::size_t width;
    } cases[] = {
        {"", 0},
        {"DISK1", 5},
        {"caf\xC3\xA9", 4},               // precomposed e acute
        {"cafe\xCC\x81", 4},              // e + combining acute accent
        {"\xE5\x86\x99\xE7\x9C\x9F", 4},  // two CJK ideographs
        {"\xEF\xBC\xA1", 2},              // fullwidth A
        {"\xEF\xBD\xB1", 1},              // halfwidth katakana A
        {"\xE3\x80\x80", 2},              // ideographic space
        {"\xEA\xB0\x80", 2},              // Hangul syllable GA
        {"\xE1\x84\x80\xE1\x85\xA1", 2},  // Hangul jamo G + medial A
        {"\xF0\x9F\x98\x80", 2},          // an emoji
        {"\xF0\xA0\x80\x80", 2},          // CJK extension B
        {"a\xE2\x80\x8B"
         "b",
         2},              // zero width space
        {"\xC2\xAD", 1},  // soft hyphen is shown
        {"\xD0\x96", 1},  // Cyrillic Zhe
        {"\xFF\xFE", 2},  // bytes that are not UTF-8
    };
    for (const Case& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
}

TEST(DisplayWidthTest, RangeEdgesOfTheTable) {
    EXPECT_EQ(CodePointWidth(0x10FF), 1);
    EXPECT_EQ(CodePointWidth(0x1100), 2);  // first Hangul jamo, wide
    EXPECT_EQ(CodePointWidth(0x115F), 2);
    EXPECT_EQ(CodePointWidth(0x1160), 0);
    EXPECT_EQ(CodePointWidth(0x02FF), 1);
    EXPECT_EQ(CodePointWidth(0x0300), 0);
    EXPECT_EQ(CodePointWidth(0x036F), 0);
    EXPECT_EQ(CodePointWidth(0x0370), 1);
    EXPECT_EQ(CodePointWidth(0x3FFFD), 2);
    EXPECT_EQ(CodePointWidth(0x3FFFE), 1);
    EXPECT_EQ(CodePointWidth(0x10FFFF), 1);
}

}  // namespace
}  // namespace ravlin
