/*
 * Serves small sequential reads from a memory window that is refilled at the current logical
 * position. Seek just records that position; Read moves the underlying file there when the window
 * cannot supply the next byte. Write, Flush and LockForCommit empty the window before passing the
 * call on, so the next read goes to the file.
 */
#include "engine/read_ahead.h"

#include <algorithm>
#include <cstring>

namespace ravlin {

ReadAheadStrategy::ReadAheadStrategy() : window(new std::uint8_t[kWindow]) {}

std::uint32_t ReadAheadStrategy::Seek(std::uint32_t to) {
    position = to;
    return to;
}

std::uint32_t ReadAheadStrategy::Read(void* buffer, std::uint32_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
        if (position >= windowStart && position - windowStart < windowLength) {
            std::uint32_t n = std::min(count - done, windowStart + windowLength - position);
            std::memcpy(out + done, window.get() + (position - windowStart), n);
            position += n;
            done += n;
            continue;
        }
        FileStrategy::Seek(position);
        // A remainder of a window or more bypasses the window: of 70000 bytes with 100 already
        // served, 69900 go straight into the caller's buffer.
        if (count - done >= kWindow) {
            std::uint32_t got = FileStrategy::Read(out + done, count - done);
            position += got;
            done += got;
            break;
        }
        windowStart = position;
        windowLength = FileStrategy::Read(window.get(), kWindow);
        if (windowLength == 0) break;
    }
    return done;
}

void ReadAheadStrategy::Write(const void* buffer, std::uint32_t count) {
    Drop();
    FileStrategy::Seek(position);
    FileStrategy::Write(buffer, count);
    position += count;
}

void ReadAheadStrategy::Flush(std::uint32_t length) {
    Drop();
    FileStrategy::Flush(length);
}

void ReadAheadStrategy::LockForCommit() {
    Drop();
    FileStrategy::LockForCommit();
}

}  // namespace ravlin
