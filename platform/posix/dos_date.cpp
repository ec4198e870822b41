// Last-write time to DOS date and time (see dos_date.h).
#include "platform/posix/dos_date.h"

#include <limits>

#include "text/dos_date.h"

namespace ravlin {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Days from 1970 to the end of 2108: every UTC day that can hold a local
// date the DOS form stores.
constexpr int64_t kDays = 50770;
// What OffsetOfDay gives for a day whose offset changes within it.
constexpr int32_t kVaries = std::numeric_limits<int32_t>::min();

struct Civil {
    int64_t year;
    int month;  // 1-12
    int day;    // 1-31
};

// The proleptic Gregorian date of a day counted from 1970-01-01.
Civil CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

uint16_t PackDate(const Civil& c) {
    if (c.year < DosDate::kFirstYear || c.year > DosDate::kLastYear) return 0;
    return DosDate{static_cast<int>(c.year), c.month, c.day}.Pack();
}

// Whether the broken-down local time the library gave for t is what t plus
// offset gives by arithmetic.
bool Agrees(std::time_t t, int32_t offset, const std::tm& local) {
    const int64_t seconds = static_cast<int64_t>(t) + offset;
    const int64_t day = FloorDiv(seconds, kSecondsPerDay);
    const int64_t inDay = seconds - day * kSecondsPerDay;
    const Civil c = CivilFromDays(day);
    return c.year == static_cast<int64_t>(local.tm_year) + 1900 && c.month == local.tm_mon + 1 &&
           c.day == local.tm_mday && inDay / 3600 == local.tm_hour &&
           (inDay / 60) % 60 == local.tm_min && inDay % 60 == local.tm_sec;
}

}  // namespace

DosDateCache::DosDateCache() : days_(new std::atomic<uint8_t>[static_cast<std::size_t>(kDays)]()) {}

DosDateCache::~DosDateCache() = default;

void DosDateCache::Reset() {
    for (int64_t day = 0; day < kDays; ++day)
        days_[static_cast<std::size_t>(day)].store(0, std::memory_order_relaxed);
    offsetCount_.store(0, std::memory_order_relaxed);
}

uint8_t DosDateCache::IndexOf(int32_t offset) {
    // Offsets are only ever added, each before any day refers to it.
    auto find = [&](uint32_t count) -> uint8_t {
        for (uint32_t k = 0; k < count; ++k)
            if (offsets_[k].load(std::memory_order_relaxed) == offset)
                return static_cast<uint8_t>(k + 2);
        return 0;
    };
    if (uint8_t index = find(offsetCount_.load(std::memory_order_acquire))) return index;
    std::lock_guard lock(adding_);
    const uint32_t count = offsetCount_.load(std::memory_order_relaxed);
    if (uint8_t index = find(count)) return index;
    if (count == kMaxOffsets) return 1;  // no room: worked out each time
    offsets_[count].store(offset, std::memory_order_relaxed);
    offsetCount_.store(count + 1, std::memory_order_release);
    return static_cast<uint8_t>(count + 2);
}

int32_t DosDateCache::OffsetOfDay(int64_t day) {
    // Threads that meet a new day at once both work it out and store the
    // same value.
    std::atomic<uint8_t>& slot = days_[static_cast<std::size_t>(day)];
    const uint8_t known = slot.load(std::memory_order_acquire);
    if (known == 1) return kVaries;
    if (known != 0) return offsets_[known - 2].load(std::memory_order_relaxed);
    const std::time_t first = static_cast<std::time_t>(day * kSecondsPerDay);
    const std::time_t last = first + kSecondsPerDay - 1;
    std::tm a{};
    std::tm b{};
    int32_t offset = kVaries;
    if (localtime_r(&first, &a) != nullptr && localtime_r(&last, &b) != nullptr &&
        a.tm_gmtoff == b.tm_gmtoff) {
        const int32_t candidate = static_cast<int32_t>(a.tm_gmtoff);
        if (Agrees(first, candidate, a) && Agrees(last, candidate, b)) offset = candidate;
    }
    const uint8_t index = offset == kVaries ? 1 : IndexOf(offset);
    slot.store(index, std::memory_order_release);
    return index == 1 ? kVaries : offset;
}

uint16_t DosDateCache::Date(std::time_t lastWrite) {
    const int64_t t = static_cast<int64_t>(lastWrite);
    const int64_t day = FloorDiv(t, kSecondsPerDay);
    if (day < 0 || day >= kDays) return FileTimeToDosDate(lastWrite).date;
    const int32_t offset = OffsetOfDay(day);
    if (offset == kVaries) return FileTimeToDosDate(lastWrite).date;
    return PackDate(CivilFromDays(FloorDiv(t + offset, kSecondsPerDay)));
}

DosDateTime FileTimeToDosDate(std::time_t lastWrite) {
    std::tm local{};
    if (localtime_r(&lastWrite, &local) == nullptr) return {};
    const long year = static_cast<long>(local.tm_year) + 1900;
    if (year < DosDate::kFirstYear || year > DosDate::kLastYear) return {};
    DosDateTime result;
    result.date = DosDate{static_cast<int>(year), local.tm_mon + 1, local.tm_mday}.Pack();
    // A leap second (tm_sec 60) stays within the 5 bits as 30.
    result.time = DosTime{local.tm_hour, local.tm_min, local.tm_sec}.Pack();
    return result;
}

std::time_t DosDateToLocalTime(uint16_t date, int hour) {
    if (date == 0) return 0;
    const DosDate day = DosDate::Unpack(date);
    std::tm local{};
    local.tm_year = day.year - 1900;
    local.tm_mon = day.month - 1;
    local.tm_mday = day.day;
    local.tm_hour = hour;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

}  // namespace ravlin
