// File strategies that misbehave on purpose, for the crash-safety tests.
//
// FailingStrategy raises FileException (disk full) at the k-th step, where
// the steps are the writes and flushes in the order they happen, counted
// from 1; everything before it reaches the file. It models an error the
// program sees: the commit is told, and the storage carries on.
//
// PowerCutStrategy lets the first k writes through and then drops every
// later write and every change of the file's length without a word, as a
// power cut after the k-th write would: the file keeps only what was
// written before the cut. It models what the next program to open the file
// finds.
//
// Armed so that they never fault (k 0 for the first, k negative for the
// second), both still count: `Steps()` and `Writes()` then tell how many a
// commit had, so a test can try every k of that commit.
#pragma once

#include <cstdint>

#include "engine/file.h"

namespace ravlin::test {

class FailingStrategy : public FileStrategy {
  public:
    // Fails at step `failAt` (1-based); 0 never fails.
    explicit FailingStrategy(int failAt = 0) : failAt_(failAt) {}

    void Write(const void* buffer, std::uint32_t count) override;
    void Flush(std::uint32_t length) override;

    // Starts counting anew: the next step is step 1.
    void Arm(int failAt) {
        failAt_ = failAt;
        steps_ = 0;
        failed_ = false;
    }
    int Steps() const { return steps_; }
    bool Failed() const { return failed_; }

  private:
    void Step();

    int failAt_;
    int steps_ = 0;
    bool failed_ = false;
};

class PowerCutStrategy : public FileStrategy {
  public:
    // Cuts the power after write `cutAfter`; a negative value never cuts.
    explicit PowerCutStrategy(int cutAfter = -1) : cutAfter_(cutAfter) {}

    void Write(const void* buffer, std::uint32_t count) override;
    void Flush(std::uint32_t length) override;

    // Starts counting anew.
    void Arm(int cutAfter) {
        cutAfter_ = cutAfter;
        writes_ = 0;
    }
    int Writes() const { return writes_; }
    bool PowerIsOff() const { return cutAfter_ >= 0 && writes_ >= cutAfter_; }

  private:
    int cutAfter_;
    int writes_ = 0;
};

}  // namespace ravlin::test
