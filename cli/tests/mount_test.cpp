// `ravlin mount` mounted for real: the catalogs seen through the kernel by
// the ordinary file calls, while the real binary serves them in the
// foreground. Needs /dev/fuse; without it a test is skipped, except in CI
// (CI=true), where that counts as a failure. Every test unmounts in its
// teardown, and every wait has a time limit.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "catalog/tests/catalog_builder.h"
#include "scan/catalog_writer.h"
#include "text/tests/temp_dir.h"

namespace {

using namespace ravlin;
using ravlin::test::BuildDirs;
using ravlin::test::BuildInfo;
using ravlin::test::Dos;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Waits for condition, checking every 20 ms, at most for limit.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Waits for the child to end, at most for limit; its exit status, or -1.
int WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::set<std::string> Names(const std::string& directory, int* error = nullptr) {
    std::set<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
        if (error != nullptr) *error = errno;
        return names;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    if (error != nullptr) *error = errno;
    ::closedir(dir);
    return names;
}

int OpenError(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    return errno;
}

std::time_t NoonUtc(int year, int month, int day) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    return ::timegm(&t);
}

class MountTest : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef RAVLIN_HAVE_FUSE
        Unavailable("this build has no libfuse3");
        return;
#endif
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            Unavailable(std::string("/dev/fuse cannot be used here (") + std::strerror(errno) +
                        ")");
            return;
        }
        dir_ = temp_.Path();
        cats_ = dir_ + "/cats";
        mnt_ = dir_ + "/mnt";
        ::mkdir(cats_.c_str(), 0755);
        ::mkdir(mnt_.c_str(), 0755);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // A file system that stops answering would leave every call on it
        // waiting: past the limit the server is killed, which makes those
        // calls fail instead.
        watchdog_ = std::thread([this] {
            std::unique_lock lock(watchdogMutex_);
            if (!watchdogWake_.wait_for(lock, 120s, [this] { return testDone_; })) {
                ADD_FAILURE() << "the test took too long; the mount is ended";
                if (server_ > 0) ::kill(server_, SIGKILL);
            }
        });
    }
    // Without FUSE the tests cannot run: skipped, but failed in CI.
    void Unavailable(const std::string& reason) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true")
            FAIL() << reason << ", so the file system cannot be tested";
        GTEST_SKIP() << reason;
    }
    void TearDown() override {
        if (watchdog_.joinable()) {
            {
                std::lock_guard lock(watchdogMutex_);
                testDone_ = true;
            }
            watchdogWake_.notify_all();
            watchdog_.join();
        }
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            if (WaitForExit(server_, 10000ms) < 0) {
                ::kill(server_, SIGKILL);
                WaitForExit(server_, 5000ms);
            }
        }
        // A mount left behind would block the next run; the directory is
        // removed only once nothing is mounted on it.
        if (!mnt_.empty()) ::umount2(mnt_.c_str(), MNT_DETACH);
    }

    bool Mounted() const {
        struct stat point, parent;
        return ::stat(mnt_.c_str(), &point) == 0 && ::stat(dir_.c_str(), &parent) == 0 &&
               point.st_dev != parent.st_dev;
    }

    // Starts `ravlin -C cats mount mnt --foreground extra...`; its standard
    // error goes to the log.
    void StartMount(std::vector<std::string> extra = {}) {
        server_ = ::fork();
        if (server_ == 0) {
            const int log = ::open((dir_ + "/log").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            ::dup2(log, 2);
            ::dup2(log, 1);
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            std::vector<std::string> args{RAVLIN_BINARY, "-C", cats_,
                                          "mount",       mnt_, "--foreground"};
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(RAVLIN_BINARY, argv.data());
            ::_exit(98);
        }
        ASSERT_GT(server_, 0);
        const bool up = WaitFor([&] {
            int status;
            if (::waitpid(server_, &status, WNOHANG) == server_) {
                server_ = -1;
                return true;
            }
            return Mounted();
        });
        ASSERT_TRUE(up && server_ > 0) << "the mount did not come up; log:\n" << Log();
    }

    std::string Log() const {
        return test::ReadWholeFile(dir_ + "/log");
    }

    Result Run(std::vector<std::string> args) {
        const std::string out = dir_ + "/run.out";
        const std::string err = dir_ + "/run.err";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(::open(out.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644), 1);
            ::dup2(::open(err.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644), 2);
            args.insert(args.begin(), RAVLIN_BINARY);
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(RAVLIN_BINARY, argv.data());
            ::_exit(98);
        }
        Result result;
        result.status = WaitForExit(pid, 30000ms);
        if (result.status < 0) {
            ::kill(pid, SIGKILL);
            WaitForExit(pid, 5000ms);
        }
        result.out = test::ReadWholeFile(out);
        result.err = test::ReadWholeFile(err);
        return result;
    }

    // The catalog "disk" of a tree that is not on this machine: a file over
    // 4 GiB, Windows-1252 and invalid UTF-8 names, a file without a date,
    // and names no directory may hold.
    void WriteDiskCatalog() {
        ReplaceCatalog("disk.rvc",
                       BuildDirs({{"/gone/disk",
                                   0,
                                   {{"a.txt", 10, Dos(2020, 5, 17)},
                                    {"big.iso", 5000000000ULL, Dos(2019, 1, 2)},
                                    {"caf\xE9.txt", 7, Dos(1999, 12, 31)},
                                    {"bad\xFF\xFEname", 3, Dos(2001, 2, 3)},
                                    {"nodate", 1, 0},
                                    {"sl/ash", 1, Dos(2001, 2, 3)},
                                    {"..", 1, Dos(2001, 2, 3)}}},
                                  {"sub", 0, {{"inner.txt", 4, Dos(2010, 6, 7)}}},
                                  {"deeper", 1, {}}}),
                       BuildInfo({{8, "/"}, {512, "LABEL"}, {0, "ext4"}, {0, ""}}), cats_);
    }

    test::TempDir temp_;
    std::string dir_, cats_, mnt_;
    std::atomic<pid_t> server_ = -1;
    std::thread watchdog_;
    std::mutex watchdogMutex_;
    std::condition_variable watchdogWake_;
    bool testDone_ = false;
};

TEST_F(MountTest, ListsEveryCatalogWithItsNamesSizesAndDatesAsLsShowsThem) {
    WriteDiskCatalog();
    StartMount();
    EXPECT_EQ(Names(mnt_), (std::set<std::string>{"disk"}));
    EXPECT_EQ(Names(mnt_ + "/disk"),
              (std::set<std::string>{"sub", "a.txt", "big.iso", "caf\xE9.txt", "bad\xFF\xFEname",
                                     "nodate"}));
    EXPECT_EQ(Names(mnt_ + "/disk/sub"), (std::set<std::string>{"deeper", "inner.txt"}));
    // Names a directory cannot hold are left out and said in the log.
    EXPECT_THAT(Log(), HasSubstr("sl/ash"));

    struct stat st;
    ASSERT_EQ(::stat((mnt_ + "/disk/big.iso").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5000000000LL);
    EXPECT_EQ(st.st_mode, S_IFREG | 0444u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mtime, NoonUtc(2019, 1, 2));
    ASSERT_EQ(::stat((mnt_ + "/disk/sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode, S_IFDIR | 0555u);
    EXPECT_EQ(st.st_nlink, 3u);  // ".", its entry, and "deeper"'s ".."
    struct stat catalog;
    ASSERT_EQ(::stat((cats_ + "/disk.rvc").c_str(), &catalog), 0);
    ASSERT_EQ(::stat((mnt_ + "/disk/nodate").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, catalog.st_mtime);  // no date: the catalog's own time

    // Each file as `ravlin ls --json` shows it.
    const Result ls = Run({"-C", cats_, "ls", "disk", "--json"});
    ASSERT_EQ(ls.status, 0) << ls.err;
    int files = 0;
    std::istringstream lines(ls.out);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json record = nlohmann::json::parse(line);
        if (record["type"] != "file") continue;
        // The exact bytes: in "name_hex" where they are not UTF-8.
        std::string name = record["name"].get<std::string>();
        if (record.contains("name_hex")) {
            const std::string hex = record["name_hex"].get<std::string>();
            name.clear();
            for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
                name.push_back(static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16)));
        }
        if (name.find('/') != std::string::npos || name == "..") continue;
        SCOPED_TRACE(name);
        ASSERT_EQ(::stat((mnt_ + "/disk/" + name).c_str(), &st), 0);
        EXPECT_EQ(static_cast<uint64_t>(st.st_size), record["size"].get<uint64_t>());
        if (record["date"].is_string()) {
            char day[16];
            std::strftime(day, sizeof day, "%Y-%m-%d", std::gmtime(&st.st_mtime));
            EXPECT_EQ(day, record["date"].get<std::string>());
        }
        ++files;
    }
    EXPECT_EQ(files, 5);

    char value[256];
    const ssize_t length =
        ::getxattr((mnt_ + "/disk/sub/inner.txt").c_str(), "user.ravlin.path", value, sizeof value);
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::string(value, length), "/gone/disk/sub/inner.txt");
    const ssize_t catalogLength =
        ::getxattr((mnt_ + "/disk/sub").c_str(), "user.ravlin.catalog", value, sizeof value);
    ASSERT_GT(catalogLength, 0);
    EXPECT_EQ(std::string(value, catalogLength), cats_ + "/disk.rvc");
}

// A name longer than FUSE passes would make the kernel fail the listing of
// its whole directory: it alone is left out.
TEST_F(MountTest, ANameTooLongForTheKernelIsLeftOutAndTheRestListed) {
    const std::string longest(1024, 'n');
    const std::string tooLong(1025, 'x');
    ReplaceCatalog("long.rvc",
                   BuildDirs({{"/gone/long",
                               0,
                               {{"a.txt", 1, Dos(2020, 5, 17)},
                                {longest, 2, Dos(2020, 5, 17)},
                                {tooLong, 3, Dos(2020, 5, 17)}}}}),
                   BuildInfo({{8, "/"}}), cats_);
    StartMount();
    EXPECT_EQ(Names(mnt_ + "/long"), (std::set<std::string>{"a.txt", longest}));
    EXPECT_THAT(Log(), HasSubstr("names left out"));
}

TEST_F(MountTest, RefusesEveryWrite) {
    WriteDiskCatalog();
    StartMount();
    const std::string file = mnt_ + "/disk/a.txt";
    const std::string dir = mnt_ + "/disk/sub";
    struct Case {
        const char* what;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"open for writing", [&] { return ::open(file.c_str(), O_WRONLY); }},
        {"create", [&] { return ::open((dir + "/new").c_str(), O_CREAT | O_WRONLY, 0644); }},
        {"truncate", [&] { return ::truncate(file.c_str(), 0); }},
        {"mkdir", [&] { return ::mkdir((dir + "/new").c_str(), 0755); }},
        {"mkdir in the root", [&] { return ::mkdir((mnt_ + "/new").c_str(), 0755); }},
        {"unlink", [&] { return ::unlink(file.c_str()); }},
        {"rmdir", [&] { return ::rmdir((dir + "/deeper").c_str()); }},
        {"rename", [&] { return ::rename(file.c_str(), (dir + "/b.txt").c_str()); }},
        {"link", [&] { return ::link(file.c_str(), (dir + "/b.txt").c_str()); }},
        {"symlink", [&] { return ::symlink("a.txt", (dir + "/b.txt").c_str()); }},
        {"chmod", [&] { return ::chmod(file.c_str(), 0644); }},
        {"utimes", [&] { return ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0); }},
        {"setxattr", [&] { return ::setxattr(file.c_str(), "user.x", "1", 1, 0); }},
        {"removexattr", [&] { return ::removexattr(file.c_str(), "user.ravlin.path"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errno = 0;
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(errno, EROFS);
    }
}

TEST_F(MountTest, ReadsPassThroughWhileTheVolumeIsThereAndOtherwiseSayNoMedium) {
    const std::string tree = dir_ + "/tree";
    ::mkdir(tree.c_str(), 0755);
    ::mkdir((tree + "/sub").c_str(), 0755);
    test::WriteWholeFile(tree + "/sub/hello.txt", "hello, world\n");
    test::WriteWholeFile(tree + "/grows.txt", "short");
    test::WriteWholeFile(tree + "/linked.txt", "real");
    const Result scan = Run({"-C", cats_, "scan", "real", tree});
    ASSERT_EQ(scan.status, 0) << scan.err;
    // The same tree as a whole-volume catalog: its root is no mount point,
    // so its volume counts as absent, as a rescan would find.
    const CatalogViews real = ReadCatalogViews(cats_ + "/real.rvc");
    ReplaceCatalog("volume.rvc", real.dirs, BuildInfo({{8, tree}, {512, ""}}), cats_);
    StartMount();

    EXPECT_EQ(test::ReadWholeFile(mnt_ + "/real/sub/hello.txt"), "hello, world\n");
    EXPECT_EQ(OpenError(mnt_ + "/volume/sub/hello.txt"), ENOMEDIUM);
    EXPECT_THAT(Log(), HasSubstr("is no longer a mount point"));

    test::WriteWholeFile(tree + "/grows.txt", "longer now");
    EXPECT_EQ(OpenError(mnt_ + "/real/grows.txt"), ENOMEDIUM);
    // A file replaced by a symbolic link is not followed.
    ASSERT_EQ(::unlink((tree + "/linked.txt").c_str()), 0);
    ASSERT_EQ(::symlink((tree + "/sub/hello.txt").c_str(), (tree + "/linked.txt").c_str()), 0);
    EXPECT_EQ(OpenError(mnt_ + "/real/linked.txt"), ENOMEDIUM);

    ASSERT_EQ(::rename(tree.c_str(), (dir_ + "/moved").c_str()), 0);
    EXPECT_EQ(OpenError(mnt_ + "/real/sub/hello.txt"), ENOMEDIUM);
    // The listing stays: only the contents need the volume.
    EXPECT_EQ(Names(mnt_ + "/real/sub"), (std::set<std::string>{"hello.txt"}));
}

TEST_F(MountTest, OtherUsersReadThroughTheMountOnlyWhatTheyMayReadOnTheVolume) {
    const std::string tree = dir_ + "/tree";
    ::mkdir(tree.c_str(), 0755);
    test::WriteWholeFile(tree + "/public.txt", "for all");
    test::WriteWholeFile(tree + "/secret.txt", "root only");
    ASSERT_EQ(::chmod((tree + "/public.txt").c_str(), 0644), 0);
    ASSERT_EQ(::chmod((tree + "/secret.txt").c_str(), 0600), 0);
    const Result scan = Run({"-C", cats_, "scan", "real", tree});
    ASSERT_EQ(scan.status, 0) << scan.err;
    StartMount({"--allow-other"});
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";

    // As nobody, from a descriptor opened before (the temporary directory
    // itself is closed to other users).
    const int folder = ::open((mnt_ + "/real").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
        const int publicFile = ::openat(folder, "public.txt", O_RDONLY);
        if (publicFile < 0) ::_exit(91);
        const int secret = ::openat(folder, "secret.txt", O_RDONLY);
        ::_exit(secret >= 0 ? 92 : errno == EACCES ? 0 : 93);
    }
    ::close(folder);
    EXPECT_EQ(WaitForExit(child, 10000ms), 0);
}

// The mount follows within a second on an idle machine (the benchmark
// measures that); the waits here are longer so that a loaded test machine
// does not fail them.
constexpr auto kFollowLimit = 10000ms;

TEST_F(MountTest, FollowsCatalogsAddedReplacedAndRemovedWhileMounted) {
    WriteDiskCatalog();
    StartMount();
    ASSERT_EQ(Names(mnt_ + "/disk/sub"), (std::set<std::string>{"deeper", "inner.txt"}));

    ReplaceCatalog("disk.rvc", BuildDirs({{"/gone/disk", 0, {{"only.txt", 5, Dos(2021, 1, 1)}}}}),
                   BuildInfo({{8, "/"}}), cats_);
    EXPECT_TRUE(WaitFor([&] { return Names(mnt_ + "/disk") == std::set<std::string>{"only.txt"}; },
                        kFollowLimit))
        << "still " << ::testing::PrintToString(Names(mnt_ + "/disk"));
    struct stat st;
    EXPECT_EQ(::stat((mnt_ + "/disk/sub").c_str(), &st), -1);

    ReplaceCatalog("more.rvc", BuildDirs({{"/else", 0, {{"x", 1, Dos(2021, 1, 1)}}}}),
                   BuildInfo({{8, "/"}}), cats_);
    EXPECT_TRUE(WaitFor(
        [&] {
            return Names(mnt_) == std::set<std::string>{"disk", "more"};
        },
        kFollowLimit));
    EXPECT_EQ(Names(mnt_ + "/more"), (std::set<std::string>{"x"}));

    ASSERT_EQ(::unlink((cats_ + "/disk.rvc").c_str()), 0);
    EXPECT_TRUE(
        WaitFor([&] { return Names(mnt_) == std::set<std::string>{"more"}; }, kFollowLimit));
    EXPECT_EQ(::stat((mnt_ + "/disk").c_str(), &st), -1);
    EXPECT_EQ(errno, ENOENT);
}

// A walk over many directories that never looks at files (as find does)
// gets names and types only; a program that then looks at the files (as
// du does) still finds each with its size, before and after the kernel
// dropped the listings it held.
TEST_F(MountTest, FilesListedWithoutAttributesAreLookedUpWithTheirSizes) {
    const int dirs = 700;
    std::vector<test::DirRow> rows{{"/gone/many", 0, {}}};
    for (int d = 1; d <= dirs; ++d)
        rows.push_back({std::to_string(1000 + d),
                        0,
                        {{"a", static_cast<uint64_t>(d), Dos(2020, 1, 1)},
                         {"b", static_cast<uint64_t>(d) + 5000000000ULL, Dos(2020, 1, 1)}}});
    ReplaceCatalog("many.rvc", BuildDirs(rows), BuildInfo({{8, "/"}}), cats_);
    StartMount();
    const std::string root = mnt_ + "/many";
    auto walk = [&](bool look) {
        int files = 0;
        for (int d = 1; d <= dirs; ++d) {
            const std::string dir = root + "/" + std::to_string(1000 + d);
            DIR* listing = ::opendir(dir.c_str());
            if (listing == nullptr) {
                ADD_FAILURE() << dir << ": " << std::strerror(errno);
                return files;
            }
            while (const dirent* entry = ::readdir(listing)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..") continue;
                EXPECT_EQ(entry->d_type, DT_REG) << dir << "/" << name;
                ++files;
                if (!look) continue;
                struct stat st;
                EXPECT_EQ(::stat((dir + "/" + name).c_str(), &st), 0) << dir << "/" << name;
                EXPECT_EQ(static_cast<uint64_t>(st.st_size),
                          static_cast<uint64_t>(d) + (name == "b" ? 5000000000ULL : 0))
                    << dir << "/" << name;
            }
            ::closedir(listing);
        }
        return files;
    };
    EXPECT_EQ(walk(false), 2 * dirs);
    EXPECT_EQ(walk(true), 2 * dirs);
    EXPECT_EQ(walk(true), 2 * dirs);
    EXPECT_TRUE(Mounted());
}

TEST_F(MountTest, ADamagedCatalogIsAFolderThatCannotBeListedBesideGoodOnes) {
    WriteDiskCatalog();
    test::WriteWholeFile(cats_ + "/broken.rvc",
                         std::string("JL\x1A\x80\xFF\xFF\xFF\x7F", 8) + std::string(100, 'x'));
    StartMount();
    EXPECT_EQ(Names(mnt_), (std::set<std::string>{"broken", "disk"}));
    int error = 0;
    Names(mnt_ + "/broken", &error);
    EXPECT_EQ(error, EIO);
    EXPECT_THAT(Log(), HasSubstr(cats_ + "/broken.rvc"));
    EXPECT_EQ(Names(mnt_ + "/disk/sub"), (std::set<std::string>{"deeper", "inner.txt"}));
    EXPECT_TRUE(Mounted());
}

// A mount over the catalog directory (or a directory above it) would hide
// the catalogs from the server itself: it is refused before mounting.
TEST_F(MountTest, AMountThatWouldHideTheCatalogDirectoryIsRefused) {
    WriteDiskCatalog();
    for (const std::string& over : {cats_, dir_, cats_ + "/../cats"}) {
        const Result mount = Run({"-C", cats_, "mount", over});
        EXPECT_EQ(mount.status, 2) << over;
        EXPECT_THAT(mount.err, HasSubstr("which the mount would hide")) << over;
        if (mount.status == 0) ::umount2(over.c_str(), MNT_DETACH);
    }
    const Result only = Run({"-C", cats_, "mount", dir_, "--only", "disk"});
    EXPECT_EQ(only.status, 2);
    EXPECT_THAT(only.err, HasSubstr("it holds the catalog directory " + cats_));
}

TEST_F(MountTest, SigtermAndUmountEndTheFileSystemCleanly) {
    WriteDiskCatalog();
    StartMount();
    ::kill(server_, SIGTERM);
    EXPECT_EQ(WaitForExit(server_, 10000ms), 0) << Log();
    server_ = -1;
    EXPECT_FALSE(Mounted());

    StartMount({"--only", "disk"});
    const Result refused = Run({"umount", dir_});
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err, HasSubstr("is not a mount of ravlin mount"));
    const Result umount = Run({"umount", mnt_});
    EXPECT_EQ(umount.status, 0) << umount.err;
    EXPECT_EQ(WaitForExit(server_, 10000ms), 0) << Log();
    server_ = -1;
    EXPECT_FALSE(Mounted());
}

}  // namespace
