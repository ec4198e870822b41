// Ctrl+C during a scan: the scan stops as Abort does, and the process lives on.
#include "cli/progress.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "scan/scanner.h"
#include "text/tests/temp_dir.h"

namespace ravlin::cli {
namespace {

TEST(ConsoleProgressTest, AnInterruptStopsTheScanAtTheNextDirectory) {
    const test::TempDir temp;
    const std::string root = temp.Path();
    for (const char* dir : {"/a", "/b", "/c"}) ::mkdir((root + dir).c_str(), 0755);

    class Interrupting : public ConsoleProgress {
      public:
        int reports = 0;
        bool Report(const std::string& path, const ScanCounts& counts) override {
            if (++reports == 2) ::raise(SIGINT);
            return ConsoleProgress::Report(path, counts);
        }
    };
    {
        Interrupting progress;
        EXPECT_EQ(ScanTree(root, &progress, {}).GetSize(), 0);
        EXPECT_TRUE(progress.Interrupted());
        EXPECT_EQ(progress.reports, 2);
    }
    // Afterwards Ctrl+C is the shell's again.
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    {
        ConsoleProgress fresh;
        EXPECT_FALSE(fresh.Interrupted());
        EXPECT_EQ(ScanTree(root, &fresh, {}).GetSize(), 4);
    }
}

}  // namespace
}  // namespace ravlin::cli
