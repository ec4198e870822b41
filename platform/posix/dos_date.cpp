// Last-write time to DOS date and time (see dos_date.h).
#include "platform/posix/dos_date.h"

namespace ravlin {

DosDateTime FileTimeToDosDate(std::time_t lastWrite) {
    std::tm local{};
    if (localtime_r(&lastWrite, &local) == nullptr) return {};
    const long year = static_cast<long>(local.tm_year) + 1900;
    if (year < 1980 || year > 2107) return {};
    DosDateTime result;
    result.date =
        static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // A leap second (tm_sec 60) stays within the 5 bits as 30.
    result.time =
        static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return result;
}

}  // namespace ravlin
