// The conversion of a file's last-write time into the DOS date and time that
// catalogs and the catalog index store. This is the one conversion used
// everywhere (scanner, catalog stamps, the command line).
//
// A DOS date holds the year minus 1980 in 7 bits, so only 1980 to 2107 can
// be stored; any other year gives the date 0 ("no date") and the time 0,
// never a wrapped year. The local time zone applies, as the C library's
// localtime_r reads it. Pure apart from the time zone; safe on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>

namespace ravlin {

struct DosDateTime {
    uint16_t date = 0;  // bits 15-9 year - 1980, 8-5 month, 4-0 day; 0 = no date
    uint16_t time = 0;  // bits 15-11 hour, 10-5 minute, 4-0 seconds / 2

    // The catalog index's stamp: date x 65536 + time.
    uint32_t Stamp() const { return (uint32_t{date} << 16) | time; }
};

// The local date and time of a last-write time in seconds since the epoch.
DosDateTime FileTimeToDosDate(std::time_t lastWrite);

// The other way: seconds since the epoch of a DOS date at the given hour,
// local time (0 for the date 0). For readers that hand a catalog's dates
// to programs that want a time of day (the mount, ncdu's export); each
// call reads the time-zone rules, so callers converting many files keep
// the result per date.
std::time_t DosDateToLocalTime(uint16_t date, int hour);

// FileTimeToDosDate(t).date for many times, without a call into the C
// library's time-zone code for most of them (that code takes a process-wide
// lock, so threads that convert a file at a time queue behind each other).
// It remembers, per UTC day, the offset from UTC when that offset holds
// from the day's first second to its last; the date of a time on such a
// day is then plain arithmetic. Days where the offset changes, or where
// the arithmetic disagrees with the library (leap seconds), and times
// outside 1970 to 2108 go to FileTimeToDosDate. The result is always the
// same as FileTimeToDosDate's, for the time zone in force when the day was
// first met.
//
// Threads: one object may serve any number of threads at once (a scan's
// listing threads share one, so that each day costs the library calls
// once, not once per thread). Reset only while no other thread uses it.
class DosDateCache {
  public:
    DosDateCache();
    ~DosDateCache();
    DosDateCache(const DosDateCache&) = delete;
    DosDateCache& operator=(const DosDateCache&) = delete;

    uint16_t Date(std::time_t lastWrite);
    // Forgets everything (after a change of time zone).
    void Reset();

  private:
    static constexpr uint32_t kMaxOffsets = 254;
    int32_t OffsetOfDay(int64_t day);
    uint8_t IndexOf(int32_t offset);
    // By UTC day since 1970-01-01, one byte each so that the table stays in
    // the processor's caches between the system calls of a scan: 0 while not
    // known, 1 for a day whose offset changes, otherwise 2 + the offset's
    // place in offsets_ (a zone has a handful of offsets in all).
    std::unique_ptr<std::atomic<uint8_t>[]> days_;
    std::atomic<int32_t> offsets_[kMaxOffsets] = {};
    std::atomic<uint32_t> offsetCount_{0};
    std::mutex adding_;  // held to add an offset
};

}  // namespace ravlin
