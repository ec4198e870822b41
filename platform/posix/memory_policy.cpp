/*
 * Sets two process-wide glibc malloc parameters a single time, whichever thread makes the first
 * call.
 */
#include "platform/posix/memory_policy.h"

#include <malloc.h>

#include <mutex>

namespace ravlin {

void FreeLargeBlocksAtOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 64 * 1024);
        mallopt(M_ARENA_MAX, 4);
    });
}

}  // namespace ravlin
