// Writing catalogs: the replacement leaves either the old or the new file,
// never a temporary one, and the index copes with volumes above 4 TiB.
#include "scan/catalog_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "catalog/catalog_index.h"
#include "catalog/export.h"
#include "catalog/tests/catalog_builder.h"
#include "scan/tests/catalog_columns.h"
#include "text/tests/temp_dir.h"

namespace ravlin {
namespace {

// A file that cannot be opened reads as empty, the same as a file without bytes.
std::string FileBytes(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

using test::BuildDirs;
using test::BuildInfo;

class CatalogWriterTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = temp_.Path(); }
    // Names come back sorted, since readdir promises no order. Only "." and ".." are left out:
    // other names that start with a dot stay in, so a temporary file left behind makes the tests
    // on the directory's contents fail.
    std::vector<std::string> Entries() {
        std::vector<std::string> names;
        DIR* d = ::opendir(dir_.c_str());
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.' ||
                (std::string(e->d_name) != "." && std::string(e->d_name) != ".."))
                names.emplace_back(e->d_name);
        }
        ::closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }
    test::TempDir temp_;
    std::string dir_;
};

TEST_F(CatalogWriterTest, ReplacesTheCatalogWholeAndKeepsItsMode) {
    ReplaceCatalog("T.rvc", BuildDirs({{"/old", 0, {{"a", 1, 0}}}}), BuildInfo({{1, "/"}}), dir_);
    ::chmod((dir_ + "/T.rvc").c_str(), 0640);
    // The second catalog differs in root, files and row count, so the checks below cannot pass on
    // leftovers of the first. The mode was set to 0640 in between and has to survive the
    // replacement.
    ReplaceCatalog("T.rvc", BuildDirs({{"/new", 0, {{"b", 2, 0}, {"c", 3, 0}}}, {"sub", 0, {}}}),
                   BuildInfo({{1, "/"}}), dir_);
    EXPECT_THAT(Entries(), ::testing::ElementsAre("T.rvc"));
    struct stat st;
    ASSERT_EQ(::stat((dir_ + "/T.rvc").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
    // sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    const CatalogViews views = ReadCatalogViews(dir_ + "/T.rvc");
    ASSERT_EQ(views.dirs.GetSize(), 2);
    EXPECT_EQ(Props().name(views.dirs[0]).GetString(), "/new");
    EXPECT_EQ(Props().files(views.dirs[0]).GetView().GetSize(), 2);
    EXPECT_EQ(views.dirs.Description(), "[name:S,parent:I,files[name:S,size:I,date:I]]");
}

TEST_F(CatalogWriterTest, ACatalogThatIsALinkStaysALinkToTheNewCatalog) {
    ::mkdir((dir_ + "/store").c_str(), 0755);
    ReplaceCatalog("real.rvc", BuildDirs({{"/old", 0, {}}}), BuildInfo({{1, "/"}}),
                   dir_ + "/store");
    // The target is relative, so it is resolved from the directory that holds the link, not from
    // the working directory.
    ASSERT_EQ(::symlink("store/real.rvc", (dir_ + "/T.rvc").c_str()), 0);
    ReplaceCatalog("T.rvc", BuildDirs({{"/new", 0, {}}}), BuildInfo({{1, "/"}}), dir_);
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(::lstat((dir_ + "/T.rvc").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    const CatalogViews views = ReadCatalogViews(dir_ + "/store/real.rvc");
    ASSERT_EQ(views.dirs.GetSize(), 1);
    EXPECT_EQ(Props().name(views.dirs[0]).GetString(), "/new");
    EXPECT_THAT(Entries(), ::testing::ElementsAre("T.rvc", "store"));
}

TEST_F(CatalogWriterTest, ACatalogNameTakenByANamedPipeIsRefusedWithoutWaitingForAReader) {
    ASSERT_EQ(::mkfifo((dir_ + "/T.rvc").c_str(), 0644), 0);
    // In a child, so that a write that waits for a reader ends the test
    // (by the alarm) instead of hanging it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The exit status tells the outcomes apart: 0 for a refusal that mentions the named pipe, 3
    // for a FileException with another text, 4 for no exception. If the call blocks, SIGALRM kills
    // the child after five seconds and WIFEXITED is false. The child leaves by _exit so that it
    // runs neither the fixture's destructors nor the rest of the test program.
    if (child == 0) {
        ::alarm(5);
        try {
            ReplaceCatalog("T.rvc", BuildDirs({{"/x", 0, {}}}), BuildInfo({{1, "/"}}), dir_);
        } catch (const FileException& error) {
            const std::string text = error.what();
            ::_exit(text.find("named pipe") != std::string::npos ? 0 : 3);
        }
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the write waited for a reader of the pipe";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st;
    // The refusal must also leave the pipe in place, not replace it with a regular file.
    ASSERT_EQ(::lstat((dir_ + "/T.rvc").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(CatalogWriterTest, AFailedWriteLeavesNothingBehind) {
    EXPECT_THROW(ReplaceCatalog("T.rvc", BuildDirs({{"/x", 0, {}}}), BuildInfo({{1, "/"}}),
                                dir_ + "/missing"),
                 FileException);
    // The target directory does not exist, so this checks that nothing was written to its parent
    // instead.
    EXPECT_TRUE(Entries().empty());
}

// CheckReplacement returns no value when the scan may go ahead and the reason as text when it may
// not. In the refusals, value_or turns a missing reason into an empty text, so the substring check
// fails with a readable message instead of an exception.
TEST_F(CatalogWriterTest, RefusesOnlyScansOfNothing) {
    ::mkdir((dir_ + "/tree").c_str(), 0755);
    ReplaceCatalog("T.rvc", BuildDirs({{dir_ + "/tree", 0, {}}}), BuildInfo({{1, "/"}}), dir_);
    EXPECT_FALSE(CheckReplacement(dir_ + "/tree", "T.rvc", dir_).has_value());
    EXPECT_FALSE(CheckReplacement(dir_ + "/tree", "", dir_).has_value());
    EXPECT_THAT(CheckReplacement(dir_ + "/gone", "T.rvc", dir_).value_or(""),
                ::testing::HasSubstr("cannot be reached"));
    // T.rvc serves here as a root that exists but is a regular file.
    EXPECT_THAT(CheckReplacement(dir_ + "/T.rvc", "T.rvc", dir_).value_or(""),
                ::testing::HasSubstr("is not a directory"));
    EXPECT_THAT(CheckReplacement("C:\\DATA", "", dir_).value_or(""),
                ::testing::HasSubstr("not an absolute path"));
    // A whole-volume catalog of a root that is no longer a mount point.
    ReplaceCatalog("W.rvc", BuildDirs({{dir_ + "/tree", 0, {}}}), BuildInfo({{1, dir_ + "/tree/"}}),
                   dir_);
    // W.rvc has the same root as T.rvc, which was accepted above. The difference is the text in
    // info row 0: here it is the root itself with a separator, in T.rvc it is "/".
    EXPECT_THAT(CheckReplacement(dir_ + "/tree", "W.rvc", dir_).value_or(""),
                ::testing::HasSubstr("no longer a mount point"));
}

TEST_F(CatalogWriterTest, TheIndexComputesFiguresAbove4TiBFromTheCatalog) {
    // 2^20 sectors of 512 bytes per cluster, 2^30 clusters: 2^49 kilobytes.
    ReplaceCatalog("BIG.rvc", BuildDirs({{"/mnt", 0, {}}}),
                   BuildInfo({{1 << 20, "/mnt/"}, {512, ""}, {1 << 30, ""}, {1 << 30, ""}}), dir_);
    {
        // The index lives in its own block, so it is destroyed before the file it committed is
        // opened below.
        CatalogIndex index(dir_);
        std::string name = "BIG";
        const VolumeKilobytes k = index.RefreshCatalog(name).kilobytes;
        // A cluster is 2^20 * 512 = 2^29 bytes, or 2^19 kilobytes; times 2^30 clusters that is
        // 2^49. The free and total cluster counts are equal, so both figures are the same.
        EXPECT_EQ(k.sizeKilobytes, uint64_t{1} << 49);
        EXPECT_EQ(k.freeKilobytes, uint64_t{1} << 49);
        std::string why;
        ASSERT_TRUE(index.Commit(&why)) << why;
    }
    // The row itself holds 2^32-1, the mark of a figure too large for it.
    Storage stored((dir_ + "/ravlin.dat").c_str(), 0);
    const View cats = stored.ViewRef("cats").GetView();
    ASSERT_EQ(cats.GetSize(), 1);
    // The property is a signed 32-bit integer, so the mark reads back as -1 and needs the cast.
    // 2^32 kilobytes are 4 TiB, the first size that no longer fits in 32 bits.
    EXPECT_EQ(static_cast<uint32_t>(IntProperty("size")(cats[0]).GetInt()), UINT32_MAX);
    EXPECT_EQ(static_cast<uint32_t>(IntProperty("free")(cats[0]).GetInt()), UINT32_MAX);
}

// Both catalogs are listed under the same made-up name, so two listings can differ only by what
// the views hold. The stream must be closed before buffer and size are read, because
// open_memstream sets them only on a flush or close; the buffer is then the caller's to free.
std::string ListingOf(const CatalogViews& views) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    WriteListing(OpenCatalog("X.rvc", views), "X", out);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST_F(CatalogWriterTest, AScanWrittenStraightToTheCatalogEqualsTheScanInMemory) {
    struct Case {
        const char* what;
        // Parents must come before their children, as mkdir creates one level at a time.
        std::vector<std::string> dirs;
        std::vector<std::pair<std::string, off_t>> files;
        const char* description;
    };
    // Each case makes a different set of properties appear. "parent" needs a subdirectory, "files"
    // a file, and "size2g" a file of 2 GiB or more: 5000000000 >> 31 is 2. "parent" stands before
    // "files" because a directory's subdirectories are stored before its own files. Names are
    // created out of order and in mixed case to exercise the sorting.
    const Case cases[] = {
        {"files, subdirectories and a large file",
         {"b", "a", "a/c"},
         {{"z", 3}, {"Y", 1}, {"a/big", 5000000000LL}, {"a/c/x", 0}},
         "[name:S,parent:I,files[name:S,size:I,date:I,size2g:I]]"},
        {"files only", {}, {{"one", 1}, {"two", 2}}, "[name:S,files[name:S,size:I,date:I]]"},
        {"subdirectories only", {"d", "d/e"}, {}, "[name:S,parent:I]"},
        {"nothing", {}, {}, "[name:S]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = dir_ + "/tree";
        // All cases share one root path, so the tree of the previous case has to go first. The
        // catalogs lie beside the tree, not in it, and are never scanned themselves.
        std::system(("rm -rf " + root).c_str());
        ::mkdir(root.c_str(), 0755);
        for (const std::string& d : c.dirs) ::mkdir((root + "/" + d).c_str(), 0755);
        for (const auto& [name, size] : c.files) {
            const int fd = ::open((root + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
            // Sets the length without writing data, so the 5 GB file costs next to no time or
            // space.
            ASSERT_EQ(::ftruncate(fd, size), 0);
            ::close(fd);
        }
        View info;
        ScanCounts counts;
        ScanOptions options;
        options.threads = 2;
        options.totals = &counts;
        ASSERT_TRUE(ScanToCatalog("T.rvc", root, nullptr, options, &info, dir_));
        EXPECT_EQ(counts.files, c.files.size());
        const CatalogViews written = ReadCatalogViews(dir_ + "/T.rvc");
        CatalogViews inMemory;
        // The default options list with one thread where the scan above used two, so the
        // comparison also covers independence from the thread count.
        inMemory.dirs = ScanTree(root, nullptr, {});
        // The info view of the first scan is reused: reading the volume again could give another
        // count of free clusters and a false difference.
        inMemory.info = info;
        EXPECT_EQ(written.dirs.Description(), c.description);
        EXPECT_EQ(inMemory.dirs.Description(), c.description);
        EXPECT_EQ(ListingOf(written), ListingOf(inMemory));
        EXPECT_EQ(written.info.GetSize(), 8);
        // Written as it is scanned or committed from memory: the same
        // columns with the same bytes, only in another order in the file.
        ReplaceCatalog("M.rvc", inMemory.dirs, info, dir_);
        const test::FileColumns streamed = test::ColumnsOf(dir_ + "/T.rvc");
        const test::FileColumns committed = test::ColumnsOf(dir_ + "/M.rvc");
        // ColumnsOf returns empty results for a file it does not recognise, and two of those would
        // compare equal below.
        EXPECT_FALSE(streamed.structure.empty());
        EXPECT_EQ(streamed.structure, committed.structure);
        EXPECT_EQ(streamed.rowCounts, committed.rowCounts);
        EXPECT_EQ(streamed.columns, committed.columns);
        EXPECT_EQ(FileBytes(dir_ + "/T.rvc").size(), FileBytes(dir_ + "/M.rvc").size());
    }
}

TEST_F(CatalogWriterTest, AStoppedScanWritesNothingAndKeepsTheOldCatalog) {
    ReplaceCatalog("T.rvc", BuildDirs({{"/old", 0, {}}}), BuildInfo({{1, "/"}}), dir_);
    ::mkdir((dir_ + "/tree").c_str(), 0755);
    ::mkdir((dir_ + "/tree/sub").c_str(), 0755);
    class StopAtSecond : public ScanProgress {
      public:
        int reports = 0;
        // True for the root (1 < 2), false for "sub" (2 < 2). The stop thus comes after the root's
        // listing has been handed over, when the scan is already partly done.
        bool Report(const std::string&, const ScanCounts&) override { return ++reports < 2; }
    } stop;
    View info;
    EXPECT_FALSE(ScanToCatalog("T.rvc", dir_ + "/tree", &stop, {}, &info, dir_));
    EXPECT_EQ(Props().name(ReadCatalogViews(dir_ + "/T.rvc").dirs[0]).GetString(), "/old");
    EXPECT_THAT(Entries(), ::testing::ElementsAre("T.rvc", "tree"));
}

TEST_F(CatalogWriterTest, AFullDiskNamesTheCatalogAndKeepsTheOldOne) {
    const std::string full = dir_ + "/full";
    ::mkdir(full.c_str(), 0755);
    // The mount is tried only as root; any other user, or a mount that fails, skips the test.
    if (::geteuid() != 0 || ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    ReplaceCatalog("T.rvc", BuildDirs({{"/old", 0, {}}}), BuildInfo({{1, "/"}}), full);
    const std::string old = FileBytes(full + "/T.rvc");
    // 20000 names of at least 23 characters are over 460000 bytes, far more than the 64 KiB the
    // file system holds, while the small first catalog fits.
    std::vector<test::FileRow> many;
    for (int i = 0; i < 20000; ++i)
        many.push_back({"file-with-a-long-name-" + std::to_string(i), static_cast<uint64_t>(i), 0});
    // Copied out of the handler, since the exception is gone after it. If nothing is thrown both
    // stay empty and the checks below fail.
    std::string message;
    std::string fileName;
    try {
        ReplaceCatalog("T.rvc", BuildDirs({{"/new", 0, many}}), BuildInfo({{1, "/"}}), full);
    } catch (const FileException& error) {
        message = error.what();
        fileName = error.fileName();
    }
    // Entries lists dir_, not the mounted directory, so the names are read here, with "." and ".."
    // among them. Everything needed from the small file system is collected before it is
    // unmounted, and the checks come after, so that a failed one cannot leave it mounted.
    std::vector<std::string> left;
    if (DIR* d = ::opendir(full.c_str())) {
        while (const dirent* e = ::readdir(d)) left.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(left.begin(), left.end());
    const std::string now = FileBytes(full + "/T.rvc");
    ::umount2(full.c_str(), MNT_DETACH);
    EXPECT_EQ(fileName, full + "/T.rvc");
    EXPECT_THAT(message, ::testing::HasSubstr("disk full"));
    // The error has to name the catalog the user asked for, not the temporary file that was being
    // written.
    EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr(".ravlin-")));
    EXPECT_EQ(now, old);
    EXPECT_THAT(left, ::testing::ElementsAre(".", "..", "T.rvc"));
}

TEST_F(CatalogWriterTest, ARelativeRootThatIsNotThereIsReportedAsMissing) {
    // A relative path in this system's form is looked up and reported as missing, while a DOS form
    // is refused for its form alone.
    EXPECT_EQ(CheckReplacement("no/such/dir", "").value_or(""),
              "the root no/such/dir cannot be reached (No such file or directory)");
    EXPECT_EQ(CheckReplacement("D:\\", "").value_or(""),
              "the root 'D:\\' is not an absolute path of this system");
}

}  // namespace
}  // namespace ravlin
