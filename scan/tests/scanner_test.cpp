// The scanner on trees built in a temporary directory.
#include "scan/scanner.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "catalog/catalog.h"
#include "platform/posix/dos_date.h"
#include "text/tests/temp_dir.h"

namespace ravlin {
namespace {

// Gives each test its own tree below root_. TearDown runs before temp_ is destroyed, so mounts
// noted in mounts_ are detached while the directory still exists.
class TreeTest : public ::testing::Test {
  protected:
    void SetUp() override { root_ = temp_.Path(); }
    void TearDown() override {
        for (const std::string& mount : mounts_) ::umount2(mount.c_str(), MNT_DETACH);
    }
    // Makes one level only, so a parent must be made before its child. A failed ASSERT here leaves
    // this helper, not the test that called it.
    void Dir(const std::string& path) { ASSERT_EQ(::mkdir((root_ + "/" + path).c_str(), 0755), 0); }
    // An mtime of 0 keeps the time the file got when it was written; any other value becomes both
    // its access and its modification time.
    void File(const std::string& path, const std::string& content = "", time_t mtime = 0) {
        const std::string full = root_ + "/" + path;
        std::ofstream(full, std::ios::binary) << content;
        if (mtime != 0) {
            const timespec times[2] = {{mtime, 0}, {mtime, 0}};
            ::utimensat(AT_FDCWD, full.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    }

    test::TempDir temp_;
    std::string root_;
    std::vector<std::string> mounts_;
};

// Every row as "name<parent>[file:size:size2g:date ...]".
std::string Dump(const View& dirs) {
    const CatalogProperties& p = Props();
    std::string out;
    for (int32_t d = 0; d < dirs.GetSize(); ++d) {
        const Row row = dirs[d];
        // The root's row holds the path of the temporary directory, which differs from run to run,
        // so a fixed word stands in its place.
        out += (d == 0 ? std::string("ROOT") : p.name(row).GetString()) + "<" +
               std::to_string(p.parent(row).GetInt()) + ">[";
        const View files = p.files(row).GetView();
        for (int32_t f = 0; f < files.GetSize(); ++f) {
            const Row file = files[f];
            out += (f ? " " : "") + p.name(file).GetString() + ":" +
                   std::to_string(p.size(file).GetInt()) + ":" +
                   std::to_string(p.size2g(file).GetInt()) + ":" +
                   std::to_string(p.date(file).GetInt());
        }
        out += "]\n";
    }
    return out;
}

std::string Names(const View& files) {
    std::string out;
    for (int32_t f = 0; f < files.GetSize(); ++f)
        out += (f ? "|" : "") + Props().name(files[f]).GetString();
    return out;
}

class Recorder : public ScanProgress {
  public:
    std::function<bool(const std::string&)> onReport = [](const std::string&) { return true; };
    std::vector<std::string> paths;
    bool Report(const std::string& path, const ScanCounts&) override {
        // The path is stored before onReport runs, so a callback that looks at paths already finds
        // the current one in it.
        paths.push_back(path);
        return onReport(path);
    }
};

TEST_F(TreeTest, RowsAreBreadthFirstWithParentsAndFilesSortedOnName) {
    Dir("Y");
    Dir("X");
    Dir("X/Z");
    const time_t when = 1704456000;  // 2024-01-05 12:00 UTC
    File("b.txt", "12345", when);
    File("A.txt", "1", when);
    File(".hidden", "", when);
    File("X/Z/deep", "xy", when);
    Recorder progress;
    const View dirs = ScanTree(root_, &progress, {});
    const std::string date = std::to_string(FileTimeToDosDate(when).date);
    // Y is made before X and b.txt before A.txt, so the order cannot come from creation. X and Y,
    // both children of row 0, come before Z, whose parent number 1 is the row of X. The root gives
    // itself, 0, as parent.
    EXPECT_EQ(Dump(dirs), "ROOT<0>[.hidden:0:0:" + date + " A.txt:1:0:" + date + " b.txt:5:0:" +
                              date + "]\nX<0>[]\nY<0>[]\nZ<1>[deep:2:0:" + date + "]\n");
    EXPECT_EQ(Props().name(dirs[0]).GetString(), root_);
    EXPECT_THAT(progress.paths,
                ::testing::ElementsAre(root_ + "/", root_ + "/X/", root_ + "/Y/", root_ + "/X/Z/"));
}

// The name decides first: a.tx comes before the four equal names and the empty a.txu after them.
// Among the four, the two of size 1 lead, a.TXT before A.TXT because it is two days older; then
// come A.txt with 3 bytes and a.txt with 5.
TEST_F(TreeTest, NamesEqualIgnoringCaseOrderOnSizeThenDate) {
    const time_t when = 1704456000;        // 2024-01-05 12:00 UTC
    const time_t earlier = when - 172800;  // two days before
    File("a.txt", "12345", when);
    File("A.TXT", "1", when);
    File("A.txt", "123", when);
    File("a.TXT", "1", earlier);
    File("a.tx", "1", when);
    File("a.txu", "", when);
    const View dirs = ScanTree(root_, nullptr, {});
    EXPECT_EQ(Names(Props().files(dirs[0]).GetView()), "a.tx|a.TXT|A.TXT|A.txt|a.txt|a.txu");
}

TEST_F(TreeTest, StoresOddNamesAsTheirBytesAndDoesNotFollowLinks) {
    File("with blank");
    File("new\nline");
    File("bad\xff\xfe");
    Dir("sub");
    // This link leads back to the root, so a scan that followed it would come round to "sub"
    // again. It must appear as a file, and the view must hold just the rows of the root and "sub".
    ASSERT_EQ(::symlink("..", (root_ + "/sub/loop").c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent/target", (root_ + "/dangling").c_str()), 0);
    const View dirs = ScanTree(root_, nullptr, {});
    ASSERT_EQ(dirs.GetSize(), 2);
    EXPECT_EQ(Names(Props().files(dirs[0]).GetView()), "bad\xff\xfe|dangling|new\nline|with blank");
    const View sub = Props().files(dirs[1]).GetView();
    ASSERT_EQ(sub.GetSize(), 1);
    EXPECT_EQ(Props().name(sub[0]).GetString(), "loop");
    // The size of a symbolic link is the length of its target text, here the two bytes of "..".
    EXPECT_EQ(Props().size(sub[0]).GetInt(), 2);  // the link's own size
}

TEST_F(TreeTest, ASparseFileOfFiveGigabytesKeepsItsFullSize) {
    const int fd = ::open((root_ + "/big").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Extends the file without writing data, so the test needs no five gigabytes of disk on a file
    // system with sparse files.
    ASSERT_EQ(::ftruncate(fd, 5000000000LL), 0);
    ::close(fd);
    File("small", "abc");
    const View dirs = ScanTree(root_, nullptr, {});
    const View files = Props().files(dirs[0]).GetView();
    ASSERT_EQ(files.GetSize(), 2);
    // The size column keeps the low 32 bits: 5000000000 - 4294967296 = 705032704. The cast reads
    // the signed column as unsigned, which matters for low parts of 2^31 and above.
    EXPECT_EQ(static_cast<uint32_t>(Props().size(files[0]).GetInt()), 705032704u);
    // Counts whole units of 2^31 bytes: 5000000000 / 2147483648 is 2 and a fraction. The small
    // file below has 0 here.
    EXPECT_EQ(Props().size2g(files[0]).GetInt(), 2);
    EXPECT_EQ(FullFileSize(files[0]), 5000000000ull);
    EXPECT_EQ(Props().size2g(files[1]).GetInt(), 0);
    EXPECT_EQ(files.Description(), "[name:S,size:I,date:I,size2g:I]");
}

TEST_F(TreeTest, ADirectoryThatVanishesIsRecordedEmptyAndAMissingRootAlone) {
    Dir("gone");
    File("gone/f", "x");
    Dir("gone/inner");
    Dir("kept");
    Recorder progress;
    // Reported once the root is listed, before "gone" is.
    progress.onReport = [&](const std::string& path) {
        if (path == root_ + "/") std::system(("rm -rf " + root_ + "/gone").c_str());
        return true;
    };
    ScanOptions options;
    // "gone" must be removed before it is listed; a single thread leaves no other one that could
    // list it in the meantime.
    options.threads = 1;
    const View dirs = ScanTree(root_, &progress, options);
    // The row of "gone" stays because the root's listing had already named it, but neither its
    // file f nor its directory "inner" appears.
    EXPECT_EQ(Dump(dirs), "ROOT<0>[]\ngone<0>[]\nkept<0>[]\n");

    const View missing = ScanTree(root_ + "/nothing-here", nullptr, {});
    ASSERT_EQ(missing.GetSize(), 1);
    // A root that cannot be listed still gives its one row, but with the name column alone: there
    // is no parent or files column to read, so Dump must not be used on it.
    EXPECT_EQ(missing.Description(), "[name:S]");
}

TEST_F(TreeTest, AStopRequestGivesAnEmptyViewNeverAPartialTree) {
    Dir("a");
    Dir("b");
    for (int threads : {1, 4}) {
        Recorder progress;
        // The first report finds one path and goes on; the second finds two and asks to stop. By
        // then part of the tree has been read, yet the result must have no rows, not even the
        // root's.
        progress.onReport = [&](const std::string&) { return progress.paths.size() < 2; };
        ScanOptions options;
        options.threads = threads;
        EXPECT_EQ(ScanTree(root_, &progress, options).GetSize(), 0) << threads;
    }
}

TEST_F(TreeTest, TheSameTreeGivesTheSameViewsForOneAndEightThreads) {
    for (int d = 0; d < 40; ++d) {
        // The prefix d % 7 mixes the order of names against the order of creation: d0_0, d0_7 and
        // d0_14 sort together although they are made seven steps apart.
        const std::string dir = "d" + std::to_string(d % 7) + "_" + std::to_string(d);
        Dir(dir);
        // 7 and 25 have no common factor, so (f * 7) % 25 takes each value from 0 to 24 once: 25
        // different names, made out of order, with sizes from 0 to 24.
        for (int f = 0; f < 25; ++f)
            File(dir + "/F" + std::to_string((f * 7) % 25), std::string(f, 'x'));
        Dir(dir + "/Sub");
        File(dir + "/Sub/leaf", "x");
    }
    ScanOptions one;
    one.threads = 1;
    ScanOptions eight;
    eight.threads = 8;
    const View a = ScanTree(root_, nullptr, one);
    const View b = ScanTree(root_, nullptr, eight);
    // The root, 40 directories and one "Sub" in each of them: 1 + 40 + 40.
    EXPECT_EQ(a.GetSize(), 81);
    EXPECT_EQ(Dump(a), Dump(b));
    EXPECT_EQ(a.Description(), b.Description());
}

TEST_F(TreeTest, AMountPointIsRecordedWithoutContentsUnlessAskedToCross) {
    Dir("mnt");
    if (::geteuid() != 0 || ::mount("tmpfs", (root_ + "/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "needs root to mount a tmpfs";
    // Noted only once the mount has succeeded, so TearDown has nothing to detach after a skip.
    mounts_.push_back(root_ + "/mnt");
    // Made after the mount, so the file and the directory below lie on the tmpfs and not in the
    // directory it covers.
    File("mnt/inside", "x");
    Dir("mnt/deeper");
    EXPECT_EQ(Dump(ScanTree(root_, nullptr, {})), "ROOT<0>[]\nmnt<0>[]\n");
    ScanOptions cross;
    cross.crossMounts = true;
    const View crossed = ScanTree(root_, nullptr, cross);
    // The root, "mnt" and "deeper". Without crossMounts the row of "mnt" was there too, but empty.
    EXPECT_EQ(crossed.GetSize(), 3);
    EXPECT_EQ(Names(Props().files(crossed[1]).GetView()), "inside");
}

TEST_F(TreeTest, VolumeInfoHasEightRowsWithTheMountPointAsVolumeRoot) {
    const View info = ReadVolumeInfo(root_);
    ASSERT_EQ(info.GetSize(), 8);
    EXPECT_EQ(info.Description(), "[i:I,s:S]");
    static const IntProperty i("i");
    static const StringProperty s("s");
    const std::string volumeRoot = s(info[0]).GetString();
    EXPECT_FALSE(volumeRoot.empty());
    EXPECT_EQ(volumeRoot.back(), '/');
    // The final slash is left out of the comparison, so a mount point that is root_ itself passes
    // as well. For "/" nothing remains to compare, and any root_ passes.
    EXPECT_EQ(root_.compare(0, volumeRoot.size() - 1, volumeRoot, 0, volumeRoot.size() - 1), 0);
    EXPECT_GT(i(info[1]).GetInt(), 0);             // bytes per sector
    EXPECT_FALSE(s(info[2]).GetString().empty());  // file-system name

    // For a DOS path the volume root is the drive part of the text, and the number in each of the
    // eight rows is 0.
    const View dos = ReadVolumeInfo("C:\\DATA");
    ASSERT_EQ(dos.GetSize(), 8);
    EXPECT_EQ(s(dos[0]).GetString(), "C:\\");
    for (int32_t row = 0; row < 8; ++row) EXPECT_EQ(i(dos[row]).GetInt(), 0) << row;
}

TEST(RecaseTest, AllCapitalNamesOnlyAndAsciiLettersOnly) {
    // One lower-case letter is enough to leave a name alone, as in MyFile.TXT. Only the very first
    // character keeps its capital: in 123_A that is a digit, so the A is lowered. The two bytes C3
    // 89 stay as they are. Their literals are split because "\x89C" would read the C as another
    // hex digit.
    const std::pair<std::string, std::string> cases[] = {
        {"AUTOEXEC.BAT", "Autoexec.bat"},
        {"README", "Readme"},
        {"MYFILE.TXT", "Myfile.txt"},
        {"MyFile.TXT", "MyFile.TXT"},
        {"123_A", "123_a"},
        {"\xC3\x89"
         "COLE",
         "\xC3\x89"
         "cole"},
        {"", ""},
    };
    for (const auto& [name, expected] : cases) {
        std::string recased = name;
        RecaseAllCapitals(recased);
        EXPECT_EQ(recased, expected) << name;
    }
}

}  // namespace
}  // namespace ravlin
