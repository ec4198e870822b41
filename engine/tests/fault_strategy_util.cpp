/*
 * These two storage strategies make file trouble on demand: one throws a disk-full FileException
 * at a chosen write or flush, the other drops writes once its power is off. Whatever they let
 * through goes to FileStrategy.
 */
#include <cerrno>

#include "engine/tests/fault_strategy.h"

namespace ravlin::test {

void FailingStrategy::Step() {
    // Writes and flushes share this count, and it runs before the call is passed on: with failAt_
    // 3 the third call throws without reaching FileStrategy. A failAt_ of 0 never throws.
    ++steps_;
    if (failAt_ > 0 && steps_ == failAt_) {
        failed_ = true;
        throw FileException(FileException::Cause::diskFull, ENOSPC, FileName(),
                            "injected failure at step " + std::to_string(steps_));
    }
}

void FailingStrategy::Write(const void* buffer, std::uint32_t count) {
    Step();
    FileStrategy::Write(buffer, count);
}

void FailingStrategy::Flush(std::uint32_t length) {
    Step();
    FileStrategy::Flush(length);
}

void PowerCutStrategy::Write(const void* buffer, std::uint32_t count) {
    // The dropped write returns normally and isn't counted, so the caller sees no error.
    if (PowerIsOff()) return;
    ++writes_;
    FileStrategy::Write(buffer, count);
}

void PowerCutStrategy::Flush(std::uint32_t length) {
    // The data already written stays; after the cut the length no longer
    // changes either.
    FileStrategy::Flush(PowerIsOff() ? 0 : length);
}

}  // namespace ravlin::test
