// The scan's live progress line on standard error, and Ctrl+C as Abort.
//
// The line shows directories, files and bytes so far and the directory
// being scanned, redrawn at most ten times a second, and only when standard
// error is a terminal that allows it (ProgressAllowed). While a
// ConsoleProgress exists, SIGINT does not end the process: it makes the
// next Report answer "stop", so the scan returns an empty result and the
// old catalog is kept.
#pragma once

#include <signal.h>

#include <chrono>
#include <string>

#include "scan/scanner.h"

namespace ravlin::cli {

class ConsoleProgress : public ScanProgress {
  public:
    ConsoleProgress();
    ~ConsoleProgress() override;
    ConsoleProgress(const ConsoleProgress&) = delete;
    ConsoleProgress& operator=(const ConsoleProgress&) = delete;

    bool Report(const std::string& path, const ScanCounts& counts) override;
    // Clears the progress line.
    void Finish();
    bool Interrupted() const;

  private:
    bool show_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_;
    struct sigaction previous_ {};
};

}  // namespace ravlin::cli
