/*
 * Checks the packed 16-bit date and time forms against bit patterns written out by field. Dates
 * make the round trip through Pack and Unpack, and years that do not fit are checked through both
 * Pack and Key.
 */
#include "text/dos_date.h"

#include <gtest/gtest.h>

namespace ravlin {
namespace {

TEST(DosDateTest, PacksAndUnpacksTheStoredYears) {
    struct Case {
        DosDate date;
        uint16_t packed;
    };
    const Case cases[] = {
        {{1980, 1, 1}, (0 << 9) | (1 << 5) | 1},
        {{1997, 12, 31}, (17 << 9) | (12 << 5) | 31},
        {{2024, 2, 29}, (44 << 9) | (2 << 5) | 29},
        {{2107, 12, 31}, (127 << 9) | (12 << 5) | 31},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.date.Pack(), c.packed) << c.date.year;
        const DosDate back = DosDate::Unpack(c.packed);
        EXPECT_EQ(back.year, c.date.year);
        EXPECT_EQ(back.month, c.date.month);
        EXPECT_EQ(back.day, c.date.day);
    }
}

// Key leaves out the range check: 1979-12-31 gives -512 + 384 + 31 = -97, 1980-01-01 gives 33, and
// 2108-01-01 gives 65536 + 33 = 65569.
TEST(DosDateTest, YearsOutsideTheRangePackAsNoDateButKeepTheirOrderAsKeys) {
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((DosDate{1979, 12, 31}.Pack()), 0);
    EXPECT_EQ((DosDate{2108, 1, 1}.Pack()), 0);
    EXPECT_LT((DosDate{1979, 12, 31}.Key()), 0);
    EXPECT_GT((DosDate{2108, 1, 1}.Key()), 65535);
    EXPECT_LT((DosDate{1979, 12, 31}.Key()), (DosDate{1980, 1, 1}.Key()));
    const DosDate none = DosDate::Unpack(0);
    EXPECT_EQ(none.year, 0);
    EXPECT_EQ(none.month, 0);
    EXPECT_EQ(none.day, 0);
}

TEST(DosTimeTest, StoresSecondsHalved) {
    // 31 / 2 is 15 in whole numbers, which unpacks to second 30 below.
    EXPECT_EQ((DosTime{14, 5, 31}.Pack()), (14 << 11) | (5 << 5) | 15);
    EXPECT_EQ((DosTime{23, 59, 58}.Pack()), (23 << 11) | (59 << 5) | 29);
    const DosTime back = DosTime::Unpack((14 << 11) | (5 << 5) | 15);
    EXPECT_EQ(back.hour, 14);
    EXPECT_EQ(back.minute, 5);
    EXPECT_EQ(back.second, 30);
}

}  // namespace
}  // namespace ravlin
