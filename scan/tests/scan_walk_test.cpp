// The walk by directory handles on trees that a walk by paths cannot
// handle: chains deeper than any path limit, directories swapped for links
// while the scan runs, directories the scan may not read; and the catalog
// written as it is scanned, against the same catalog committed from memory.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "catalog/catalog.h"
#include "catalog/tests/catalog_builder.h"
#include "engine/file.h"
#include "engine/stream_writer.h"
#include "platform/posix/dirlist.h"
#include "scan/catalog_stream.h"
#include "scan/catalog_writer.h"
#include "scan/scanner.h"
#include "scan/tests/catalog_columns.h"
#include "text/tests/temp_dir.h"

namespace ravlin {
namespace {

class ScanWalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = temp_.Path();
        root_ = base_ + "/tree";
        ASSERT_EQ(::mkdir(root_.c_str(), 0755), 0);
    }
    void Dir(const std::string& path) { ASSERT_EQ(::mkdir((root_ + "/" + path).c_str(), 0755), 0); }
    void File(const std::string& path, off_t size = 0) {
        const int fd = ::open((root_ + "/" + path).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }
    // A chain of `levels` directories named `name` below the root, made
    // relative to each other's handle, with one file at the bottom.
    void Chain(const std::string& name, int levels) {
        int at = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(at, 0);
        for (int level = 0; level < levels; ++level) {
            ASSERT_EQ(::mkdirat(at, name.c_str(), 0755), 0) << level;
            const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(at);
            ASSERT_GE(next, 0) << level;
            at = next;
        }
        const int fd = ::openat(at, "bottom", O_CREAT | O_WRONLY, 0644);
        ::close(fd);
        ::close(at);
    }
    // Removes a chain made by Chain level by level from the top, each time
    // moving the level below up in its place: rm -rf would walk it by paths
    // as long as the chain, which takes minutes.
    void RemoveChain(const std::string& name) {
        const std::string top = root_ + "/" + name;
        const std::string moved = root_ + "/moving";
        while (::rename((top + "/" + name).c_str(), moved.c_str()) == 0) {
            ASSERT_EQ(::rmdir(top.c_str()), 0);
            ASSERT_EQ(::rename(moved.c_str(), top.c_str()), 0);
        }
        ::unlink((top + "/bottom").c_str());
        ::rmdir(top.c_str());
    }
    // Scans root through the streaming writer with a fixed "info", so that
    // two scans of the same tree give the same file.
    std::string StreamedFile(int threads, const std::string& name) {
        const std::string path = base_ + "/" + name;
        ravlin::File file(path, ravlin::File::Mode::create);
        StreamWriter writer(file);
        CatalogStreamSink sink(writer);
        ScanOptions options;
        options.threads = threads;
        EXPECT_TRUE(ScanTreeInto(root_, nullptr, options, sink));
        sink.Finish(test::BuildInfo({{4, "/"}, {512, "label"}, {9, "ext4"}}));
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // In memory where the system has it: thousands of directories made and
    // removed cost no disk journal.
    test::TempDir temp_{::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : ""};
    std::string base_;
    std::string root_;
};

class Paths : public ScanProgress {
  public:
    std::vector<std::string> paths;
    bool Report(const std::string& path, const ScanCounts&) override {
        paths.push_back(path);
        return true;
    }
};

TEST_F(ScanWalkTest, AChainDeeperThanEightThousandLevelsIsScannedWhole) {
    constexpr int kLevels = 8200;
    Chain("d", kLevels);
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        ScanCounts counts;
        ScanOptions options;
        options.threads = threads;
        options.totals = &counts;
        const View dirs = ScanTree(root_, nullptr, options);
        ASSERT_EQ(dirs.GetSize(), kLevels + 1);
        EXPECT_EQ(counts.unreadable, 0u);
        EXPECT_EQ(Props().parent(dirs[kLevels]).GetInt(), kLevels - 1);
        const View bottom = Props().files(dirs[kLevels]).GetView();
        ASSERT_EQ(bottom.GetSize(), 1);
        EXPECT_EQ(Props().name(bottom[0]).GetString(), "bottom");
    }
    RemoveChain("d");
}

TEST_F(ScanWalkTest, ADirectoryWhosePathPassesSixtyFourKilobytesIsScanned) {
    constexpr int kLevels = 300;  // 300 names of 250 bytes: a 75 KB path
    Chain(std::string(250, 'n'), kLevels);
    Paths progress;
    ScanCounts counts;
    ScanOptions options;
    options.threads = 4;
    options.totals = &counts;
    const View dirs = ScanTree(root_, &progress, options);
    ASSERT_EQ(dirs.GetSize(), kLevels + 1);
    EXPECT_EQ(counts.unreadable, 0u);
    EXPECT_EQ(Props().files(dirs[kLevels]).GetView().GetSize(), 1);
    ASSERT_EQ(progress.paths.size(), static_cast<size_t>(kLevels + 1));
    EXPECT_GT(progress.paths.back().size(), 65536u);
    EXPECT_EQ(progress.paths.back().size(), root_.size() + 1 + kLevels * 251u);
    RemoveChain(std::string(250, 'n'));
}

TEST_F(ScanWalkTest, ADirectorySwappedForALinkNeverLetsTheScanOutOfTheTree) {
    // Outside the tree: what no scan of it may ever record.
    ASSERT_EQ(::mkdir((base_ + "/outside").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((base_ + "/outside/secret-dir").c_str(), 0755), 0);
    std::ofstream(base_ + "/outside/secret-file") << "x";
    Dir("top");
    for (int d = 0; d < 20; ++d) {
        const std::string dir = "top/d" + std::to_string(d);
        Dir(dir);
        File(dir + "/f");
        Dir(dir + "/deeper");
        File(dir + "/deeper/g");
    }
    // Swaps directories (the top one and those below it) for links to the
    // outside directory and back, as fast as it can.
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        std::mt19937 random(7);
        const std::string outside = base_ + "/outside";
        while (!done.load()) {
            const std::string victim = random() % 4 == 0
                                           ? root_ + "/top"
                                           : root_ + "/top/d" + std::to_string(random() % 20);
            const std::string saved = victim + ".saved";
            if (::rename(victim.c_str(), saved.c_str()) != 0) continue;
            ::symlink(outside.c_str(), victim.c_str());
            std::this_thread::yield();
            ::unlink(victim.c_str());
            ::rename(saved.c_str(), victim.c_str());
        }
    });
    int roundsWithLinks = 0;
    for (int round = 0; round < 150; ++round) {
        ScanOptions options;
        options.threads = round % 2 == 0 ? 1 : 4;
        const View dirs = ScanTree(root_, nullptr, options);
        for (int32_t d = 0; d < dirs.GetSize(); ++d) {
            const std::string name = Props().name(dirs[d]).GetString();
            ASSERT_EQ(name.find("secret"), std::string::npos) << round;
            const View files = Props().files(dirs[d]).GetView();
            for (int32_t f = 0; f < files.GetSize(); ++f) {
                const std::string file = Props().name(files[f]).GetString();
                ASSERT_EQ(file.find("secret"), std::string::npos) << round;
                if (file.rfind("d", 0) == 0 || file == "top") ++roundsWithLinks;
            }
        }
    }
    done = true;
    swapper.join();
    // The race was met: some scans saw a link where a directory had been.
    EXPECT_GT(roundsWithLinks, 0);
}

TEST_F(ScanWalkTest, WhatCannotBeReadIsCountedAndNamedAndTheRestIsScanned) {
    Dir("open");
    File("open/a");
    Dir("locked");
    File("locked/hidden");
    Dir("unsearchable");
    File("unsearchable/b");
    // The scan runs as an ordinary user: as root, in a child that gives up
    // root first, since root may read everything.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        if (::geteuid() == 0) {
            ::chmod(base_.c_str(), 0777);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
            // The tree is the child's own again once it is not root.
        }
        // Made as the user who scans, so that only the modes below refuse.
        std::system(("cp -a " + root_ + " " + base_ + "/mine 2>/dev/null").c_str());
        const std::string mine = base_ + "/mine";
        ::chmod((mine + "/locked").c_str(), 0);
        ::chmod((mine + "/unsearchable").c_str(), 0644);
        ScanCounts counts;
        std::vector<ScanProblem> problems;
        ScanOptions options;
        options.threads = 2;
        options.totals = &counts;
        options.problems = &problems;
        const View dirs = ScanTree(mine, nullptr, options);
        auto check = [&](bool ok, int code) {
            if (!ok && status == 0) status = code;
        };
        check(dirs.GetSize() == 4, 1);
        check(counts.unreadable == 2, 2);
        check(problems.size() == 2, 3);
        if (problems.size() == 2) {
            check(problems[0].path == mine + "/locked/" && problems[0].error == EACCES, 4);
            check(problems[1].path == mine + "/unsearchable/b" && problems[1].error == EACCES, 5);
        }
        check(counts.files == 2, 6);  // "open/a" and "unsearchable/b", the latter unexamined
        ::chmod((mine + "/locked").c_str(), 0755);
        ::chmod((mine + "/unsearchable").c_str(), 0755);
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "check " << WEXITSTATUS(status) << " failed";
}

TEST_F(ScanWalkTest, EveryThreadCountWritesTheSameFile) {
    std::mt19937 random(3);
    std::vector<std::string> dirs{""};
    for (int d = 0; d < 120; ++d) {
        const std::string dir =
            dirs[random() % dirs.size()] + "/D" + std::to_string(d % 9) + "x" + std::to_string(d);
        Dir(dir.substr(1));
        dirs.push_back(dir);
        for (int f = 0; f < static_cast<int>(random() % 30); ++f)
            File(dir.substr(1) + "/f" + std::to_string(random() % 1000) + (f % 3 ? ".TXT" : ".c"),
                 static_cast<off_t>(random() % 100000));
    }
    File("big", 3000000000LL);
    Dir("huge");
    for (int f = 0; f < 5000; ++f) File("huge/" + std::to_string(f * 7919 % 5000));
    const std::string one = StreamedFile(1, "one.rvc");
    ASSERT_GT(one.size(), 8u);
    EXPECT_EQ(StreamedFile(4, "four.rvc"), one);
    EXPECT_EQ(StreamedFile(16, "sixteen.rvc"), one);

    // The same columns as a commit of the views built in memory.
    Storage storage((base_ + "/memory.rvc").c_str(), 1);
    storage.SetAs("dirs", ScanTree(root_, nullptr, {}));
    storage.SetAs("info", test::BuildInfo({{4, "/"}, {512, "label"}, {9, "ext4"}}));
    storage.Commit();
    const test::FileColumns streamed = test::ColumnsOf(base_ + "/one.rvc");
    const test::FileColumns committed = test::ColumnsOf(base_ + "/memory.rvc");
    EXPECT_EQ(streamed.structure,
              "dirs[name:S,parent:I,files[name:S,size:I,date:I,size2g:I]],info[i:I,s:S]");
    EXPECT_EQ(streamed.structure, committed.structure);
    EXPECT_EQ(streamed.rowCounts, committed.rowCounts);
    EXPECT_EQ(streamed.columns, committed.columns);

    // And it loads, browses and commits like any other catalog.
    Storage loaded((base_ + "/one.rvc").c_str(), 1);
    View loadedDirs = loaded.ViewRef("dirs").GetView();
    EXPECT_EQ(loadedDirs.GetSize(), 122);
    Props().name(loadedDirs[1]).SetString("renamed");
    loaded.Commit();
    const CatalogViews again = ReadCatalogViews(base_ + "/one.rvc");
    EXPECT_EQ(Props().name(again.dirs[1]).GetString(), "renamed");
    EXPECT_EQ(again.dirs.GetSize(), 122);
}

}  // namespace
}  // namespace ravlin
