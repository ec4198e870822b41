// The commands of the command line load no Qt: the real `ravlin` is stopped
// at the moment it writes its result (its standard output is a pipe that is
// already full), and its memory map is read from /proc. The window, opened
// by the same binary, does map Qt, which shows that the check can see it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "cli/tests/cli_test_util.h"
#include "text/tests/temp_dir.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The Qt libraries a memory map names.
std::set<std::string> QtLibraries(const std::string& maps) {
    std::set<std::string> libraries;
    std::istringstream in(maps);
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find("libQt");
        if (at != std::string::npos) libraries.insert(line.substr(at));
    }
    return libraries;
}

class NoQtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = temp_.Path();
        for (const char* sub : {"/config", "/config/ravlin", "/cats", "/tree", "/tree/sub"})
            ::mkdir((dir_ + sub).c_str(), 0755);
        std::ofstream(dir_ + "/config/ravlin/ravlin.ini") << "[intl]\nsShortDate=yyyy-MM-dd\n";
        std::ofstream(dir_ + "/tree/sub/readme.txt") << "hello\n";
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Starts ravlin in dir_/cats with standard output on out (or
    // /dev/null) and standard error in dir_/err.
    void Start(std::vector<std::string> args, int out, bool offscreen = false) {
        const int err =
            ::open((dir_ + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(err, 0);
        ravlin::test::Environment environment{{"XDG_CONFIG_HOME", dir_ + "/config"},
                                              {"LC_ALL", "C"}};
        if (offscreen) environment.push_back({"QT_QPA_PLATFORM", "offscreen"});
        pid_ = ravlin::test::StartRavlin(
            {std::move(args), dir_ + "/cats", std::move(environment), {}}, out, err);
        ::close(err);
        ASSERT_GE(pid_, 0);
    }

    // Waits until the child exits and returns its exit status.
    int Wait() {
        const int status = ravlin::test::WaitForExit(pid_);
        pid_ = -1;
        return status;
    }

    // Runs ravlin with args until it writes its result to standard output,
    // and returns its memory map as it stands then; the command then ends
    // and must end well.
    std::string MapsWhenWriting(std::vector<std::string> args) {
        int pipe[2];
        EXPECT_EQ(::pipe(pipe), 0);
        // Fill the pipe, so that the first write blocks.
        ::fcntl(pipe[1], F_SETFL, O_NONBLOCK);
        const std::string block(4096, 'x');
        while (::write(pipe[1], block.data(), block.size()) > 0) {
        }
        ::fcntl(pipe[1], F_SETFL, 0);
        Start(args, pipe[1]);
        ::close(pipe[1]);
        const std::string proc = "/proc/" + std::to_string(pid_);
        std::string maps;
        for (int i = 0; i < 2000 && maps.empty(); ++i) {
            // The system call it is in: write (1) to standard output (0x1).
            if (Slurp(proc + "/syscall").rfind("1 0x1 ", 0) == 0) maps = Slurp(proc + "/maps");
            if (maps.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        char buffer[65536];
        while (::read(pipe[0], buffer, sizeof buffer) > 0) {
        }
        ::close(pipe[0]);
        EXPECT_EQ(Wait(), 0) << Slurp(dir_ + "/err");
        EXPECT_FALSE(maps.empty()) << "ravlin never wrote to standard output";
        return maps;
    }

    ravlin::test::TempDir temp_;
    std::string dir_;
    pid_t pid_ = -1;
};

TEST_F(NoQtTest, VersionFindLsAndScanMapNoQtLibrary) {
    if (Slurp("/proc/self/syscall").empty()) GTEST_SKIP() << "no /proc/PID/syscall here";
    const std::vector<std::vector<std::string>> commands = {
        {"--version"},
        {"scan", "TREE", dir_ + "/tree"},
        {"ls", "TREE"},
        {"find", "readme"},
    };
    for (const auto& command : commands) {
        const std::string maps = MapsWhenWriting(command);
        EXPECT_NE(maps.find(RAVLIN_BINARY), std::string::npos) << command[0];
        EXPECT_THAT(QtLibraries(maps), ::testing::IsEmpty()) << command[0];
    }
}

#ifdef RAVLIN_HAVE_DESKTOP
TEST_F(NoQtTest, TheWindowThatRavlinOpensMapsQtAndWorksInTheCatalogDirectory) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::mkdir((dir_ + "/elsewhere").c_str(), 0755);
    Start({"-C", dir_ + "/elsewhere"}, null, true);
    ::close(null);
    const std::string proc = "/proc/" + std::to_string(pid_);
    struct stat st;
    bool up = false;
    // The window opens its index as it is made.
    for (int i = 0; i < 3000 && !up; ++i) {
        up = ::stat((dir_ + "/elsewhere/ravlin.dat").c_str(), &st) == 0;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(up) << Slurp(dir_ + "/err");
    EXPECT_THAT(QtLibraries(Slurp(proc + "/maps")), ::testing::Not(::testing::IsEmpty()));
    EXPECT_THAT(Slurp(proc + "/cmdline"), ::testing::HasSubstr("ravlin-desktop"));
    ::kill(pid_, SIGTERM);
    Wait();
}

// Whether the process has the file open.
bool HoldsOpen(const std::string& proc, const std::string& file) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error)) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored) == file) return true;
    }
    return false;
}

// `ravlin DIR/NAME.rvc`, as the desktop runs it for a catalog file: the
// window works in DIR and opens NAME.rvc (selected, so its tree is read),
// and leaves no index there when it ends.
TEST_F(NoQtTest, ACatalogFileOpensTheWindowOnItWithoutAnIndex) {
    const std::string elsewhere = dir_ + "/elsewhere";
    ::mkdir(elsewhere.c_str(), 0755);
    std::ofstream(elsewhere + "/DOCS.rvc", std::ios::binary)
        << Slurp(std::string(RAVLIN_TESTDATA_DIR) + "/fixtures/DOCS.rvc");
    const int null = ::open("/dev/null", O_WRONLY);
    Start({"../elsewhere/DOCS.rvc"}, null, true);
    ::close(null);
    const std::string proc = "/proc/" + std::to_string(pid_);
    bool open = false;
    for (int i = 0; i < 3000 && !open; ++i) {
        open = HoldsOpen(proc, elsewhere + "/DOCS.rvc");
        if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(open) << Slurp(dir_ + "/err");
    std::string cmdline = Slurp(proc + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    EXPECT_THAT(cmdline, ::testing::HasSubstr("ravlin-desktop --catalog-dir " + elsewhere +
                                              " --open DOCS.rvc"));
    ::kill(pid_, SIGTERM);
    EXPECT_EQ(Wait(), 0) << Slurp(dir_ + "/err");
    struct stat st;
    EXPECT_NE(::stat((elsewhere + "/ravlin.dat").c_str(), &st), 0);
}
#endif

}  // namespace
