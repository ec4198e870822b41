// ReadAheadStrategy: a file strategy that reads the file in 64 KiB windows.
//
// A loaded storage fetches its columns one by one, in file order, and most
// columns are small: reading through a window turns many small reads into
// few large ones. Every write, flush and commit lock drops the window, so
// nothing read afterwards can be stale.
//
// Errors and threading are those of FileStrategy.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/file.h"

namespace ravlin {

class ReadAheadStrategy : public FileStrategy {
  public:
    static constexpr std::uint32_t kWindow = 64 * 1024;

    ReadAheadStrategy();

    std::uint32_t Seek(std::uint32_t position) override;
    std::uint32_t Read(void* buffer, std::uint32_t count) override;
    void Write(const void* buffer, std::uint32_t count) override;
    void Flush(std::uint32_t length) override;
    void LockForCommit() override;

  private:
    void Drop() { windowLength = 0; }

    std::unique_ptr<std::uint8_t[]> window;
    std::uint32_t windowStart = 0;
    std::uint32_t windowLength = 0;
    std::uint32_t position = 0;
};

}  // namespace ravlin
