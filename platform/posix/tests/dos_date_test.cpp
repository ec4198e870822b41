#include "platform/posix/dos_date.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <vector>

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

// The cache must give FileTimeToDosDate's date for every time, in zones
// with daylight saving that changes at 02:00, at midnight (the date itself
// jumps), by half an hour, and with leap seconds where the system has them.
TEST_F(DosDateTest, CacheAgreesWithTheLibraryEverywhere) {
    const char* zones[] = {
        "UTC0",
        "CET-1CEST,M3.5.0,M10.5.0/3",
        "<-03>3<-02>,M10.3.0/0,M2.3.0/0",
        "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
        "<+0545>-5:45",
        "Europe/Berlin",
        "right/UTC",
    };
    std::vector<std::time_t> times;
    std::mt19937_64 random(11);
    for (int i = 0; i < 100000; ++i)
        times.push_back(static_cast<std::time_t>(random() % (140LL * 366 * 86400)) - 86400);
    // Every 10 minutes (and a second either side) through whole years,
    // across the range's ends and several changes of daylight saving.
    for (int year : {1979, 1980, 2016, 2107, 2108}) {
        for (std::time_t t = Utc(year, 1, 1); t < Utc(year + 1, 1, 1); t += 600) {
            times.push_back(t - 1);
            times.push_back(t);
        }
    }
    for (const char* zone : zones) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        DosDateCache cache;
        int wrong = 0;
        for (std::time_t t : times) {
            if (cache.Date(t) != FileTimeToDosDate(t).date && ++wrong <= 5)
                ADD_FAILURE() << "at " << t;
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace ravlin
