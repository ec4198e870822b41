// What a scan could not read, as the command line reports it: the count and
// the first few paths on standard error, all of them with --verbose, exit
// status 0 (2 with --strict). The scan runs as an ordinary user: under root
// through setpriv, since root may read everything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli/tests/cli_test_util.h"
#include "text/tests/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class ScanProblemsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "running as root without setpriv to give it up";
        dir_ = temp_.Path();
        ::chmod(dir_.c_str(), 0777);
        ::mkdir((dir_ + "/cats").c_str(), 0777);
        ::chmod((dir_ + "/cats").c_str(), 0777);
        const std::string tree = dir_ + "/tree";
        ::mkdir(tree.c_str(), 0755);
        ::mkdir((tree + "/open").c_str(), 0755);
        std::ofstream(tree + "/open/a") << "a";
        ::mkdir((tree + "/locked").c_str(), 0755);
        std::ofstream(tree + "/locked/hidden") << "h";
        ::chmod((tree + "/locked").c_str(), 0);
        ::mkdir((tree + "/unsearchable").c_str(), 0755);
        for (int f = 0; f < 6; ++f) std::ofstream(tree + "/unsearchable/f" + std::to_string(f));
        ::chmod((tree + "/unsearchable").c_str(), 0644);
    }
    // Runs ravlin with args as an ordinary user; returns the exit status.
    int Run(std::vector<std::string> args) {
        std::vector<std::string> user;
        if (::geteuid() == 0)
            user = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        args.insert(args.begin(), {"-C", dir_ + "/cats"});
        const ravlin::test::RunResult result =
            ravlin::test::RunRavlin({std::move(args), dir_, {{"HOME", dir_}}, std::move(user)});
        err_ = result.err;
        return result.status;
    }

    ravlin::test::TempDir temp_;
    std::string dir_;
    std::string err_;
};

TEST_F(ScanProblemsTest, TheCountAndTheFirstFewPathsAreReportedAndTheScanSucceeds) {
    EXPECT_EQ(Run({"scan", "T", dir_ + "/tree"}), 0) << err_;
    // The locked directory and the six files of the one that cannot be searched.
    EXPECT_THAT(err_, HasSubstr("7 directories or files could not be read"));
    EXPECT_THAT(err_, HasSubstr(dir_ + "/tree/locked/: Permission denied"));
    EXPECT_THAT(err_, HasSubstr(dir_ + "/tree/unsearchable/f"));
    EXPECT_THAT(err_, HasSubstr("... and 2 more (--verbose names them all)"));
    EXPECT_TRUE(::access((dir_ + "/cats/T.rvc").c_str(), F_OK) == 0);

    EXPECT_EQ(Run({"rescan", "T", "--verbose"}), 0) << err_;
    EXPECT_THAT(err_, Not(HasSubstr("more")));
    for (int f = 0; f < 6; ++f)
        EXPECT_THAT(err_, HasSubstr(dir_ + "/tree/unsearchable/f" + std::to_string(f) + ":"));

    EXPECT_EQ(Run({"rescan", "T", "--strict"}), 2) << err_;
    EXPECT_THAT(err_, HasSubstr("7 directories or files could not be read"));
}

TEST_F(ScanProblemsTest, AScanThatReadEverythingSaysNothingAndStrictStaysZero) {
    std::system(("chmod 755 " + dir_ + "/tree/locked " + dir_ + "/tree/unsearchable").c_str());
    EXPECT_EQ(Run({"scan", "T", dir_ + "/tree", "--strict"}), 0) << err_;
    EXPECT_THAT(err_, Not(HasSubstr("could not be read")));
}

}  // namespace
