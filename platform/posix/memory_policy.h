// How the process's allocator hands memory back to the system.
//
// A scan makes and frees large buffers on many threads (the listing and
// the sort of each large directory). With the C library's defaults each
// listing thread gets an arena of its own, and blocks freed there stay with
// the process; the size above which blocks come straight from the system
// also rises after the first such block is freed. The peak memory of a scan
// then grows with the largest directories met on every thread, that is,
// with the tree. FreeLargeBlocksAtOnce fixes that size at 64 KB, so a large
// block goes back to the system when it is freed, and caps the arenas at
// four. Process-wide and lasting; calling it again changes nothing.
#pragma once

namespace ravlin {

void FreeLargeBlocksAtOnce();

}  // namespace ravlin
