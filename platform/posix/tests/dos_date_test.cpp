#include "platform/posix/dos_date.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace ravlin {
namespace {

// Seconds since the epoch of a UTC calendar time.
std::time_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return timegm(&tm);
}

class DosDateTest : public testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(DosDateTest, StoresOnly1980To2107) {
    struct Case {
        std::time_t time;
        uint16_t date;
        uint16_t dosTime;
    } cases[] = {
        {Utc(1979, 12, 31, 23, 59, 59), 0, 0},
        {Utc(1980, 1, 1), (0 << 9) | (1 << 5) | 1, 0},
        {Utc(1997, 3, 7, 14, 5, 31), (17 << 9) | (3 << 5) | 7, (14 << 11) | (5 << 5) | 15},
        {Utc(2107, 12, 31, 23, 59, 58), (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
        {Utc(2108, 1, 1), 0, 0},
        {Utc(1969, 12, 31), 0, 0},
    };
    for (const Case& c : cases) {
        const DosDateTime converted = FileTimeToDosDate(c.time);
        EXPECT_EQ(converted.date, c.date) << c.time;
        EXPECT_EQ(converted.time, c.dosTime) << c.time;
    }
}

TEST_F(DosDateTest, UsesLocalTimeAndGivesTheIndexStamp) {
    setenv("TZ", "EST5", 1);
    tzset();
    // 03:00 UTC on 1 January 1998 is still 31 December 1997 at 22:00 in EST.
    const DosDateTime converted = FileTimeToDosDate(Utc(1998, 1, 1, 3, 0, 0));
    EXPECT_EQ(converted.date, (17 << 9) | (12 << 5) | 31);
    EXPECT_EQ(converted.time, 22 << 11);
    EXPECT_EQ(converted.Stamp(), (uint32_t{converted.date} << 16) | converted.time);
}

}  // namespace
}  // namespace ravlin
