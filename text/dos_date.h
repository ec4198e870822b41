// The DOS date and time that catalogs and the catalog index store, as
// values: packing a calendar date or a time of day into 16 bits, and
// unpacking them again. Plain arithmetic, no time zone; safe on any thread.
//
// A packed date holds the year minus 1980 in bits 15-9, the month in bits
// 8-5 and the day in bits 4-0, so only 1980 to 2107 can be stored; 0 means
// "no date". A packed time holds the hour in bits 15-11, the minute in
// bits 10-5 and the seconds halved in bits 4-0.
#pragma once

#include <cstdint>

namespace ravlin {

struct DosDate {
    int year = 0;   // e.g. 1997
    int month = 0;  // 1-12
    int day = 0;    // 1-31

    static constexpr int kFirstYear = 1980;
    static constexpr int kLastYear = 2107;

    // The 16-bit form; 0 for a year outside 1980 to 2107.
    constexpr uint16_t Pack() const {
        if (year < kFirstYear || year > kLastYear) return 0;
        return static_cast<uint16_t>(Key());
    }
    // The packed form without the range check, for bounds of a search: a
    // year before 1980 gives a negative key, one after 2107 a key above
    // 65535. Keys sort as the dates do.
    constexpr int32_t Key() const { return (year - kFirstYear) * 512 + month * 32 + day; }
    // The fields of a packed date (all 0 for the date 0).
    static constexpr DosDate Unpack(uint16_t packed) {
        if (packed == 0) return {};
        return {kFirstYear + (packed >> 9), (packed >> 5) & 15, packed & 31};
    }
};

struct DosTime {
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    int second = 0;  // 0-59; stored halved, so odd seconds come back one less

    constexpr uint16_t Pack() const {
        return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
    }
    static constexpr DosTime Unpack(uint16_t packed) {
        return {packed >> 11, (packed >> 5) & 63, (packed & 31) * 2};
    }
};

}  // namespace ravlin
