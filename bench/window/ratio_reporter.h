// The console table of Google Benchmark, followed by one line with the CPU
// time of one benchmark as a multiple of another's (CPU time, since the
// wall time of work that syncs files or shares the machine is noisy).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace ravlin {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter(std::string plain, std::string measured, std::string label)
        : ConsoleReporter(OO_Tabular),
          plain_(std::move(plain)),
          measured_(std::move(measured)),
          label_(std::move(label)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                cpu_[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto plain = cpu_.find(plain_);
        const auto measured = cpu_.find(measured_);
        if (plain == cpu_.end() || measured == cpu_.end() || plain->second <= 0) return;
        std::printf("%s: %.2f\n", label_.c_str(), measured->second / plain->second);
    }

  private:
    std::string plain_;
    std::string measured_;
    std::string label_;
    std::map<std::string, double> cpu_;
};

}  // namespace ravlin
