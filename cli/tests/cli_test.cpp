// The ravlin program end to end: the real binary run in a temporary
// directory, with its output and exit status.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "cli/tests/cli_test_util.h"
#include "engine/engine.h"
#include "platform/posix/display_width.h"
#include "text/tests/temp_dir.h"

namespace {

using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::Not;

using Result = ravlin::test::RunResult;

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// so comparisons of contents rest on the file having been there before.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test a temporary directory with three parts: "config" for the settings, "cats" as the
// catalog directory and "tree" as what is scanned. Run starts the program and waits for it; Tree
// and Fixture put files in place beforehand. Tests that go through a shell rely on the environment
// set in SetUp, because they bypass the variables Run passes.
class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = temp_.Path();
        ::mkdir((dir_ + "/config").c_str(), 0755);
        ::mkdir((dir_ + "/config/ravlin").c_str(), 0755);
        // Settings of the test's own, so that expected output does not depend on the configuration
        // of the user who runs the tests.
        std::ofstream(dir_ + "/config/ravlin/ravlin.ini")
            << "[intl]\niTime=1\nsShortDate=yyyy-MM-dd\nsThousand=,\n";
        ::mkdir((dir_ + "/cats").c_str(), 0755);
        ::mkdir((dir_ + "/tree").c_str(), 0755);
        // The catalog directory of every run, unless a test says otherwise;
        // the programs started through script(1) inherit it too.
        ::setenv("RAVLIN_DIR", (dir_ + "/cats").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        ::setenv("LC_ALL", "C", 1);
        ::setenv("TZ", "UTC", 1);
    }
    // Runs before temp_ is destroyed, so the directory is free of mounts by then. For a path that
    // is not a mount point umount2 just fails, and the result is ignored; MNT_DETACH works even
    // while something still uses the mount.
    void TearDown() override {
        // Every tmpfs a test mounted goes, even when the test stopped early.
        for (const char* mount : {"/tree", "/ro"}) ::umount2((dir_ + mount).c_str(), MNT_DETACH);
    }

    using Environment = ravlin::test::Environment;

    // Runs ravlin with args in dir_/cats (or cwd); stdin is /dev/null.
    Result Run(std::vector<std::string> args, const std::string& cwd = "",
               const Environment& environment = {}) {
        // RAVLIN_DIR is not among the defaults: it comes from SetUp, or from the environment a
        // test passes.
        Environment variables{
            {"XDG_CONFIG_HOME", dir_ + "/config"}, {"LC_ALL", "C"}, {"TZ", "UTC"}};
        // Appended after the defaults, so a test can add variables such as RAVLIN_DIR or HOME for
        // a single run.
        variables.insert(variables.end(), environment.begin(), environment.end());
        return ravlin::test::RunRavlin(
            {std::move(args), cwd.empty() ? dir_ + "/cats" : cwd, std::move(variables), {}});
    }
    // Makes one entry below the scanned tree: a path ending in "/" becomes a directory, another
    // path a file with the given content and time. Parents are not created, so "docs/" has to come
    // before "docs/a.txt". The default time is 2024-01-05 12:00 UTC, the date that most expected
    // listings show.
    void Tree(const std::string& path, const std::string& content = "", time_t mtime = 1704456000) {
        const std::string full = dir_ + "/tree/" + path;
        if (!path.empty() && path.back() == '/') {
            ::mkdir(full.c_str(), 0755);
            return;
        }
        // The unnamed stream is closed at the end of this statement. The time has to be set after
        // that, because flushing the content would move it to now.
        std::ofstream(full, std::ios::binary) << content;
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ::utimensat(AT_FDCWD, full.c_str(), times, 0);
    }
    // Copies a stored catalog into the catalog directory under its own name, so a test can rename,
    // damage or delete it without touching the original.
    void Fixture(const std::string& name) {
        std::ifstream in(std::string(RAVLIN_TESTDATA_DIR) + "/fixtures/" + name, std::ios::binary);
        std::ofstream(dir_ + "/cats/" + name, std::ios::binary) << in.rdbuf();
    }
    std::string Root() const { return dir_ + "/tree"; }

    ravlin::test::TempDir temp_;
    std::string dir_;
};

// Covers the exit status as much as the words: help gives 0 and wrong use gives 2, which stays
// distinct from the 1 of a search without hits.
TEST_F(CliTest, HelpForTheToolAndEachCommandAndErrorsForWrongUse) {
    const Result help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* command :
         {"scan", "rescan", "list", "ls", "find", "export", "info", "remove"}) {
        // The two blanks before and the one after tie the match to an entry of the command list; a
        // bare "ls" could be found inside another word.
        EXPECT_THAT(help.out, HasSubstr(std::string("  ") + command + " "));
        const Result commandHelp = Run({command, "--help"});
        EXPECT_EQ(commandHelp.status, 0) << command;
        EXPECT_THAT(commandHelp.out, HasSubstr(std::string("Usage: ravlin [-C DIR] ") + command));
    }
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // One case for each way a command line can fail: unknown command or option, missing operand,
    // malformed value, and a catalog directory that is absent or not a directory.
    const Case errors[] = {
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"find", "--colour"}, "unknown option '--colour'"},
        {{"scan", "X"}, "missing ROOT"},
        {{"ls"}, "missing NAME"},
        {{"ls", "nothing"}, "no catalogs in "},
        {{"find", "--between", "2024-13-01"}, "--between takes a date"},
        {{"find", "--at-least", "ten"}, "--at-least takes a number"},
        {{"scan", "X", ".", "--threads", "0"}, "--threads takes a number"},
        {{"-C", "/nonexistent/dir", "ls", "X"}, "no catalogs in /nonexistent/dir"},
        {{"-C", "/dev/null", "list"},
         "cannot use the catalog directory /dev/null: Not a directory"},
    };
    for (const Case& c : errors) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_THAT(r.err, HasSubstr(c.message));
        // Messages begin with "ravlin: " or, once the command is known, "ravlin find: ", so just
        // the common part is tested here. The next check rules out a prefix added twice.
        EXPECT_THAT(r.err, ::testing::StartsWith("ravlin"));
        EXPECT_THAT(r.err, ::testing::Not(HasSubstr("ravlin: ravlin")));
    }
}

// Takes one small tree through the main commands in turn. The catalog T1 made by the first run is
// what the later ones read, hence the ASSERT on the scan: without it, each later check would fail
// for the same cause.
TEST_F(CliTest, ScanThenListLsFindExportAndInfo) {
    Tree("docs/");
    Tree("docs/Photo 1.JPG", std::string(1500, 'x'));
    Tree("docs/notes.txt", "hi");
    Tree("readme", "12345");
    const Result scan = Run({"scan", "T1", "../tree"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    // The root counts as a directory, so "docs" and the root make 2.
    EXPECT_THAT(scan.out, HasSubstr("T1.rvc: 2 directories, 3 files"));

    const Result list = Run({"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_THAT(list.out, ::testing::StartsWith("T1  "));

    const Result find = Run({"find", "o"});
    EXPECT_EQ(find.status, 0);
    // "readme" has no "o" and is missing here. A directory hit ends in the separator and leaves
    // size and date empty but keeps both tabs, so each line has the same number of columns.
    EXPECT_EQ(find.out, "T1\t" + Root() + "/docs/\t\t\n" + "T1\t" + Root() +
                            "/docs/notes.txt\t2\t2024-01-05\n" + "T1\t" + Root() +
                            "/docs/Photo 1.JPG\t1500\t2024-01-05\n");
    // A number without a unit counts thousands of bytes. Of the files with 1500, 2 and 5 bytes,
    // one lies in the range from 1 to 1.
    const Result sized = Run({"find", "--at-least", "1", "--at-most", "1", "--count"});
    EXPECT_EQ(sized.out, "1\n");
    // 240106 is the short form of 2024-01-06, one day after the date of the files. Nothing
    // matches, so the output is empty and the status is 1, not an error.
    const Result dated = Run({"find", "--between", "240106"});
    EXPECT_EQ(dated.status, 1);
    EXPECT_EQ(dated.out, "");
    EXPECT_EQ(Run({"find", "--and", "2024-01-05", "-c"}).out, "3\n");

    // The catalog was saved as T1 and is asked for as t1. Reversed size order puts 1500 bytes
    // before 2, and the smaller number is padded to the width of "1,500".
    const Result ls = Run({"ls", "t1", "docs", "--sort", "size", "--reverse"});
    EXPECT_EQ(ls.status, 0) << ls.err;
    EXPECT_EQ(ls.out,
              Root() + "/docs/\n1,500  24-01-05  Photo 1.JPG\n    2  24-01-05  notes.txt\n");
    // The total of "docs" is 1500 + 2 = 1502 bytes, shown rounded up as 2 k. The dash stands for
    // no subdirectories and the 2 after it for the files.
    EXPECT_THAT(Run({"ls", "T1"}).out, HasSubstr("2 k  -  2  24-01-05    docs\n"));

    const Result exported = Run({"export", "T1"});
    EXPECT_EQ(exported.status, 0);
    EXPECT_EQ(exported.out, "Ravlin - T1 - " + Root() + "\n\n " + Root() + "/\n\n" +
                                "             5  24-01-05  readme\n\n " + Root() + "/docs/\n\n" +
                                "             2  24-01-05  notes.txt\n" +
                                "         1,500  24-01-05  Photo 1.JPG\n\nDone.\n");
    // The output path is taken from the working directory "cats", so the file lands beside it. It
    // must equal what went to standard output byte for byte.
    EXPECT_EQ(Run({"export", "T1", "-o", "../listing.txt"}).status, 0);
    EXPECT_EQ(Slurp(dir_ + "/listing.txt"), exported.out);

    const Result info = Run({"info", "T1"});
    EXPECT_EQ(info.status, 0);
    EXPECT_THAT(info.out, HasSubstr("Root:                 " + Root() + "\n"));
    EXPECT_THAT(info.out, HasSubstr("Whole volume:         no\n"));
}

// The three catalogs overlap on purpose of the counts: "a" holds the whole tree with 4 files, "b"
// the 2 files under "share" and "c" the 2 under "ten". A file is therefore counted twice, once in
// "a" and once in the catalog of its own part.
TEST_F(CliTest, FindTakesRegularExpressionsPathsTypesSizesWithUnitsAndSeveralCatalogs) {
    const std::string cats = dir_ + "/cats";
    Tree("share/");
    Tree("share/doc/");
    Tree("share/doc/python3.txt", "p");
    Tree("share/ПРИВЕТ.jpg", "x");
    Tree("ten/");
    Tree("ten/exact", "");
    Tree("ten/over", "");
    // Two sparse files around a limit: 10485760 is exactly 10 * 1024 * 1024 bytes, and the other
    // is one byte larger. Together they show whether "10M" as a bound includes the exact size.
    ASSERT_EQ(::truncate((Root() + "/ten/exact").c_str(), 10485760), 0);
    ASSERT_EQ(::truncate((Root() + "/ten/over").c_str(), 10485761), 0);
    ASSERT_EQ(Run({"-C", cats, "scan", "a", Root()}).status, 0);
    ASSERT_EQ(Run({"-C", cats, "scan", "b", Root() + "/share"}).status, 0);
    ASSERT_EQ(Run({"-C", cats, "scan", "c", Root() + "/ten"}).status, 0);

    struct Case {
        std::vector<std::string> args;
        std::string count;
    };
    // Without a text or a type, find counts files but no directories: "b" and "c" give 2 + 2 = 4
    // although "b" also holds "doc". With "--type d" the scanned roots are not counted, which
    // leaves 3 directories in "a" and 1 in "b". Naming "c" twice does not count it twice.
    const Case cases[] = {
        {{"py[t]hon3"}, "0\n"},  // brackets are no wildcard
        {{"--regex", "py[t]hon3"}, "2\n"},
        {{"--regex", "^PY.*3\\.TXT$"}, "2\n"},
        {{"--regex", "^PY", "--case-sensitive"}, "0\n"},
        {{"привет"}, "2\n"},  // the case of Cyrillic letters is ignored
        {{"привет", "--case-sensitive"}, "0\n"},
        {{"share/doc"}, "0\n"},
        {{"share/doc", "--path"}, "4\n"},  // the directory and its file, in a and b
        {{"*/doc/*.txt", "--path"}, "2\n"},
        {{"DOC/py", "--path"}, "2\n"},  // across the end of the directory's path
        {{"--type", "d"}, "4\n"},       // share, share/doc, ten; doc in b
        {{"doc", "--type", "f"}, "0\n"},
        {{"doc", "--type", "d"}, "2\n"},
        {{"--at-least", "10M"}, "4\n"},  // in a and in c
        {{"--at-most", "10M", "--at-least", "10M"}, "2\n"},
        {{"--at-most", "10485760"}, "8\n"},  // thousands of bytes: everything
        {{"--at-least", "10.5M"}, "0\n"},
        {{"--only", "b", "--only", "c"}, "4\n"},
        {{"--only", "c", "--only", "b", "--only", "c", "--prev"}, "4\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"-C", cats, "find", "--count"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result result = Run(args);
        EXPECT_EQ(result.out, c.count) << ::testing::PrintToString(c.args) << result.err;
    }
    // Several --only search in the catalog list's order.
    EXPECT_EQ(Run({"-C", cats, "find", "--only", "c", "--only", "b", "--type", "d"}).out,
              "b\t" + Root() + "/share/doc/\t\t\n");
    // An unknown type or unit is wrong use and gives 2. It must not look like a search that found
    // nothing, which gives 1.
    EXPECT_EQ(Run({"-C", cats, "find", "--type", "x"}).status, 2);
    EXPECT_EQ(Run({"-C", cats, "find", "--at-least", "10Q"}).status, 2);
    const Result bad = Run({"-C", cats, "find", "--regex", "a("});
    EXPECT_EQ(bad.status, 2);
    EXPECT_THAT(bad.err, HasSubstr("not a valid regular expression"));
}

// Two catalogs of the same shape: the path kept for a directory of the
// first must not stand for the same row of the second.
TEST_F(CliTest, FindByPathTestsEachCatalogsOwnPaths) {
    const std::string cats = dir_ + "/cats";
    Tree("one/");
    Tree("one/f", "x");
    Tree("two/");
    Tree("two/f", "x");
    ASSERT_EQ(Run({"-C", cats, "scan", "p", Root() + "/one"}).status, 0);
    ASSERT_EQ(Run({"-C", cats, "scan", "q", Root() + "/two"}).status, 0);
    // Both catalogs have a root with one file "f", so their row numbers are the same. A path
    // remembered by row number alone would also report the "f" of "q", and the line count below
    // would be 2.
    const Result one = Run({"-C", cats, "find", "--path", "one/"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_THAT(one.out, ::testing::StartsWith("p\t" + Root() + "/one/f\t1\t"));
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 1) << one.out;
    EXPECT_EQ(Run({"-C", cats, "find", "--path", "two/", "--count"}).out, "1\n");
    EXPECT_EQ(Run({"-C", cats, "find", "--path", "--regex", "one/f$", "--count"}).out, "1\n");
}

// The strict rules hold for names of new catalogs. A catalog that already exists is looked up
// among the files in the directory, so it may carry a name or extension in another letter case.
TEST_F(CliTest, NewCatalogNamesAreCheckedAndExistingOnesReachedByTheirNames) {
    Tree("f", "x");
    for (const char* bad : {"../escape", ".hidden", "a/b", "with space", ".."}) {
        const Result r = Run({"scan", bad, "../tree"});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_THAT(r.err, HasSubstr("cannot name a new catalog")) << bad;
    }
    EXPECT_EQ(Run({"scan", "Caf\xC3\xA9", "../tree"}).status, 0);
    // A catalog copied from a FAT medium, found ignoring case.
    Fixture("DISK1.rvc");
    // The extension is now in upper case while the name is typed in lower case, so both parts have
    // to be matched ignoring case.
    ASSERT_EQ(::rename((dir_ + "/cats/DISK1.rvc").c_str(), (dir_ + "/cats/DISK1.RVC").c_str()), 0);
    const Result ls = Run({"ls", "disk1", "windows"});
    EXPECT_EQ(ls.status, 0) << ls.err;
    EXPECT_EQ(ls.out,
              "C:\\WINDOWS\\\n474 k  -  2  95-07-11    SYSTEM\n"
              "2,016  97-11-02  SYSTEM.INI\n4,120  97-12-31  WIN.INI\n");
}

// The fixtures have drive letters, backslashes and names in Windows-1252. Reading commands must
// accept them on this system, while rescan has no path it could scan.
TEST_F(CliTest, CatalogsWrittenOnWindowsListExportAndFind) {
    Fixture("DISK1.rvc");
    Fixture("DOCS.rvc");
    const Result find = Run({"find", "sys"});
    EXPECT_EQ(find.status, 0);
    // The order of the hits is that of the catalog: a directory's files come before its
    // subdirectories, and each directory stands just ahead of its own files. SYSTEM.INI therefore
    // precedes the directory SYSTEM.
    EXPECT_EQ(find.out,
              "DISK1\tC:\\CONFIG.SYS\t230\t1997-03-07\n"
              "DISK1\tC:\\IO.SYS\t40566\t1995-08-24\n"
              "DISK1\tC:\\WINDOWS\\SYSTEM.INI\t2016\t1997-11-02\n"
              "DISK1\tC:\\WINDOWS\\SYSTEM\\\t\t\n");
    // Find Prev's order, as Shift+F3 steps from the first catalog: here the
    // exact reverse.
    EXPECT_EQ(Run({"find", "sys", "--prev"}).out,
              "DISK1\tC:\\WINDOWS\\SYSTEM\\\t\t\n"
              "DISK1\tC:\\WINDOWS\\SYSTEM.INI\t2016\t1997-11-02\n"
              "DISK1\tC:\\IO.SYS\t40566\t1995-08-24\n"
              "DISK1\tC:\\CONFIG.SYS\t230\t1997-03-07\n");
    EXPECT_EQ(Run({"find", "*.doc", "--prev", "-c"}).out, "2\n");
    // Each "?" takes one character as it is shown. The stored name has a single byte for the
    // accented letter, while the output has its two-byte UTF-8 form.
    EXPECT_EQ(Run({"find", "r?sum?.doc"}).out,
              "DOCS\tD:\\DOCS\\R\xC3\x89SUM\xC3\x89.DOC\t9216\t1996-06-06\n");
    EXPECT_EQ(Run({"find", "*.doc", "--only", "docs", "-c"}).out, "2\n");
    const Result list = Run({"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_THAT(list.out, HasSubstr("DISK1  8,000 k   4,000 k  "));
    // DOCS has no disk size, so its first figure is blank and the free space stays in its own
    // column.
    EXPECT_THAT(list.out, HasSubstr("\nDOCS            40,000 k  "));
    const Result exported = Run({"export", "DOCS"});
    EXPECT_THAT(exported.out,
                ::testing::StartsWith("Ravlin - DOCS - D:\\DOCS [WORK]\n\n D:\\DOCS\\\n"));
    // The recorded root "C:" does not begin with "/", so RunRescan refuses before it scans.
    EXPECT_EQ(Run({"rescan", "DISK1"}).status, 2);
}

// A root that vanished, became a file or is empty must not wipe out the record of what was there.
// The bytes of the catalog are compared after each attempt, since a right exit status alone would
// not show that the file was left as it was.
TEST_F(CliTest, AScanOfNothingKeepsTheCatalogUnlessForced) {
    Tree("a", "1");
    ASSERT_EQ(Run({"scan", "T", "../tree"}).status, 0);
    const std::string before = Slurp(dir_ + "/cats/T.rvc");
    std::system(("rm -rf " + Root()).c_str());
    // rescan takes the root from the catalog and scan from the command line, but both reach the
    // same check in ScanInto, so the outcome has to be the same.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"rescan", "T"},
          std::vector<std::string>{"scan", "T", "../tree"}}) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_THAT(r.err, HasSubstr("T.rvc was kept as it was"));
        EXPECT_EQ(Slurp(dir_ + "/cats/T.rvc"), before);
    }
    std::ofstream(Root()) << "a file, not a directory";
    EXPECT_THAT(Run({"rescan", "T"}).err, HasSubstr("is not a directory"));
    EXPECT_EQ(Slurp(dir_ + "/cats/T.rvc"), before);
    ::unlink(Root().c_str());
    ::mkdir(Root().c_str(), 0755);
    // "--force" skips the check of the root, so the now empty directory is scanned and the catalog
    // really changes.
    EXPECT_EQ(Run({"rescan", "T", "--force"}).status, 0);
    EXPECT_NE(Slurp(dir_ + "/cats/T.rvc"), before);
    // No temporary file is left behind.
    EXPECT_EQ(Run({"list"}).out.find(".T"), std::string::npos);
    // "ls -A" lists hidden names too. Whatever is left after the catalog and the index are
    // filtered out makes "test -z" fail.
    EXPECT_EQ(std::system(("test -z \"$(ls -A " + dir_ +
                           "/cats | grep -v -e '^T.rvc$' -e '^ravlin.dat$')\"")
                              .c_str()),
              0);
}

// An unmounted medium leaves an ordinary empty directory at the same path, which can be scanned
// without an error. The catalog records that its root was a whole volume, and that is what lets
// the rescan be refused.
TEST_F(CliTest, AWholeVolumeCatalogIsKeptWhenItsMediumIsNotMounted) {
    // Mounting needs root, and even root may be denied it in a container. Either case skips the
    // test.
    if (::geteuid() != 0 || ::mount("tmpfs", Root().c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "needs root to mount a tmpfs";
    Tree("photo.jpg", "x");
    ASSERT_EQ(Run({"scan", "USB", "../tree"}).status, 0);
    EXPECT_THAT(Run({"info", "USB"}).out, HasSubstr("Whole volume:         yes\n"));
    // The index row written with the scan holds the volume's figures.
    EXPECT_THAT(Run({"list"}).out, ::testing::StartsWith("USB  1,024 k  "));
    ::umount2(Root().c_str(), MNT_DETACH);
    // Read after the unmount and before the rescan, so the comparison below covers exactly the
    // refused run.
    const std::string before = Slurp(dir_ + "/cats/USB.rvc");
    const Result r = Run({"rescan", "USB"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("is no longer a mount point"));
    EXPECT_EQ(Slurp(dir_ + "/cats/USB.rvc"), before);
    EXPECT_EQ(Run({"find", "photo", "-c"}).out, "1\n");
}

// An index that cannot be created must not stop a listing: the figures are worked out for this run
// alone, with status 0 and one warning.
TEST_F(CliTest, InADirectoryThatCannotBeWrittenTheIndexLivesInMemory) {
    const std::string ro = dir_ + "/ro";
    ::mkdir(ro.c_str(), 0755);
    if (::geteuid() != 0 || ::mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "needs root to mount a read-only tmpfs";
    std::ifstream in(std::string(RAVLIN_TESTDATA_DIR) + "/fixtures/DISK1.rvc", std::ios::binary);
    // The copy has to be complete before the remount below. The unnamed stream closes with this
    // statement; a file still open for writing would make a read-only remount fail.
    std::ofstream(ro + "/DISK1.rvc", std::ios::binary) << in.rdbuf();
    ASSERT_EQ(::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const Result list = Run({"-C", ro, "list"});
    ::umount2(ro.c_str(), MNT_DETACH);
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_THAT(list.out, ::testing::StartsWith("DISK1  8,000 k  4,000 k  "));
    EXPECT_THAT(list.err, HasSubstr("kept in memory for this run"));
    // The first and the last place of the prefix are the same, so there is one message.
    EXPECT_EQ(list.err.find("ravlin:"), list.err.rfind("ravlin:"));  // said once
}

// Run captures the output, so the line can be seen just by way of script(1), which gives the
// program a terminal of its own. The environment is put before script and passes through it to
// ravlin.
TEST_F(CliTest, TheProgressLineShowsOnlyOnATerminalThatAllowsIt) {
    Tree("a", "1");
    if (std::system("command -v script > /dev/null") != 0) GTEST_SKIP() << "needs script(1)";
    auto onTerminal = [&](const std::string& environment) {
        const std::string command = "cd " + dir_ + "/cats && " + environment +
                                    " XDG_CONFIG_HOME=" + dir_ + "/config script -qec '" +
                                    RAVLIN_BINARY + " scan T ../tree' /dev/null";
        FILE* shell = ::popen(command.c_str(), "r");
        std::string text;
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, shell)) text.append(buffer, n);
        ::pclose(shell);
        return text;
    };
    const std::string shown = onTerminal("TERM=xterm");
    // The counts are zero because the first report is drawn without waiting for the 100 ms
    // interval. On a tree this small, a later report may never be drawn.
    EXPECT_THAT(shown, HasSubstr("\r\x1b[K0 dirs, 0 files, 0 B  " + Root() + "/"));
    EXPECT_THAT(shown, HasSubstr("\r\x1b[KT.rvc: 1 directories"));  // cleared before the result
    // A terminal without cursor control and a user who set NO_COLOR both get plain output, without
    // the erase sequence.
    EXPECT_THAT(onTerminal("TERM=dumb"), ::testing::Not(HasSubstr("\x1b[K")));
    EXPECT_THAT(onTerminal("TERM=xterm NO_COLOR=1"), ::testing::Not(HasSubstr("\x1b[K")));
    // Not a terminal: no progress at all.
    EXPECT_EQ(Run({"scan", "T", "../tree"}).err, "");
}

// Threads may finish directories in any order, but the catalog must not depend on it. The tree is
// wide enough to share out: 30 directories, each with a subdirectory and 20 files of 0 to 19
// bytes.
TEST_F(CliTest, OneAndEightThreadsWriteTheSameBytes) {
    // The tree on a volume of its own, so that its free space (recorded in
    // "info") stays the same between the two scans.
    const bool ownVolume =
        ::geteuid() == 0 && ::mount("tmpfs", Root().c_str(), "tmpfs", 0, "size=4m") == 0;
    for (int d = 0; d < 30; ++d) {
        Tree("d" + std::to_string(d) + "/");
        Tree("d" + std::to_string(d) + "/sub/");
        for (int f = 0; f < 20; ++f)
            Tree("d" + std::to_string(d) + "/f" + std::to_string(f), std::string(f, 'x'));
    }
    ASSERT_EQ(Run({"scan", "one", "../tree", "--threads", "1"}).status, 0);
    ASSERT_EQ(Run({"scan", "eight", "../tree", "--threads=8"}).status, 0);
    // The offsets in the other branch, 20 and 22, skip the catalog name in the heading: "eight" is
    // two letters longer than "one", so both texts start at the same place within the root.
    if (ownVolume) {
        const std::string one = Slurp(dir_ + "/cats/one.rvc");
        EXPECT_GT(one.size(), 1000u);
        EXPECT_EQ(one, Slurp(dir_ + "/cats/eight.rvc"));
        ::umount2(Root().c_str(), MNT_DETACH);
    } else {
        // Without a volume of its own, the listings must agree.
        EXPECT_EQ(Run({"export", "one"}).out.substr(20), Run({"export", "eight"}).out.substr(22));
    }
}

// Deleting needs consent: "--yes" on the command line or a yes on a terminal. Run gives no
// terminal, so the first attempt is refused with 2, as wrong use.
TEST_F(CliTest, RemoveAsksOrRefusesWithoutATerminal) {
    Tree("a", "1");
    ASSERT_EQ(Run({"scan", "T", "../tree"}).status, 0);
    const Result refused = Run({"remove", "T"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err, HasSubstr("--yes"));
    if (std::system("command -v script > /dev/null") == 0) {
        // On a terminal it asks; only a yes deletes.
        auto answer = [&](const char* reply) {
            // The reply goes in through script and what the terminal shows is dropped, so the text
            // read back is just the exit status. The "-e" in "-qec" makes script return the status
            // of the program it ran.
            const std::string command = std::string("cd ") + dir_ + "/cats && printf '" + reply +
                                        "\\n' | script -qec '" + RAVLIN_BINARY +
                                        " remove T' /dev/null > /dev/null; echo $?";
            FILE* shell = ::popen(command.c_str(), "r");
            char status[16] = {};
            std::fgets(status, sizeof status, shell);
            ::pclose(shell);
            return std::string(status);
        };
        // Declining gives 1 and leaves the catalog readable; agreeing gives 0 and the next ls no
        // longer finds it.
        EXPECT_EQ(answer("n"), "1\n");
        EXPECT_EQ(Run({"ls", "T"}).status, 0);
        EXPECT_EQ(answer("y"), "0\n");
        EXPECT_EQ(Run({"ls", "T"}).status, 2);
        // Puts back the catalog that the yes above deleted, so that the "--yes" run below has
        // something to remove.
        ASSERT_EQ(Run({"scan", "T", "../tree"}).status, 0);
    }
    EXPECT_EQ(Run({"remove", "T", "--yes"}).status, 0);
    EXPECT_EQ(Run({"ls", "T"}).status, 2);
}

// The run from "/" shows that "-C" and an absolute root do not depend on the working directory.
// The second half closes the pipe early, as a pager does, and expects no error and no message.
TEST_F(CliTest, ChangesDirectoryFirstAndEndsQuietlyOnAClosedPipe) {
    for (int f = 0; f < 3000; ++f) Tree("file" + std::to_string(f), "x");
    ASSERT_EQ(Run({"-C", dir_ + "/cats", "scan", "T", Root()}, "/").status, 0);
    // head leaves after one line. 3000 lines with full paths exceed the usual 64 KiB of a Linux
    // pipe, so find is still writing then. PIPESTATUS[0] gives the status of find rather than that
    // of head.
    const std::string command = std::string("cd ") + dir_ + "/cats && " + RAVLIN_BINARY +
                                " find file 2>" + dir_ +
                                "/err | head -1 > /dev/null; echo ${PIPESTATUS[0]}";
    // PIPESTATUS belongs to bash, and popen uses sh, so bash is started by name. The command is
    // put in single quotes and must contain none itself.
    FILE* shell = ::popen(("bash -c '" + command + "'").c_str(), "r");
    ASSERT_NE(shell, nullptr);
    char status[16] = {};
    ASSERT_NE(std::fgets(status, sizeof status, shell), nullptr);
    ::pclose(shell);
    EXPECT_STREQ(status, "0\n");
    EXPECT_EQ(Slurp(dir_ + "/err"), "");
}

// The index is an aid and the catalog is the result: when the index is locked, the scan still
// saves its catalog, ends with 0 and just warns that the index is behind.
TEST_F(CliTest, TheIndexInUseByAnotherProcessIsReportedAndTheCommandGoesOn) {
    Tree("a", "1");
    ASSERT_EQ(Run({"scan", "T", "../tree"}).status, 0);
    // Another process holds ravlin.dat open, as a window would.
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open((dir_ + "/cats/ravlin.dat").c_str(), O_RDONLY);
        // Start, length and process id stay zero. That locks the whole file, and F_OFD_SETLK
        // requires the process id to be zero. A shared lock is enough to keep a writer out.
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        ::fcntl(fd, F_OFD_SETLK, &lock);
        ::pause();
        ::_exit(0);
    }
    ::usleep(200000);
    // Changes the tree, so the second scan has something new to record while the lock is held.
    Tree("b", "22");
    const Result r = Run({"scan", "T", "../tree"});
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("ravlin.dat was not updated"));
}

}  // namespace

namespace {

// lstat looks at the name itself, so a link counts as existing even when its target does not.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Runs ravlin with args on a terminal made by script(1) in dir, answering
// with input; returns what the terminal showed and the exit status.
Result OnTerminal(const std::string& dir, const std::string& args, const std::string& input = "") {
    // The arguments stand inside single quotes and must contain none. The input is expanded by
    // printf, so "\\n" in a test arrives as the Enter key. The status is appended between "<" and
    // ">" to be split off again below.
    const std::string command = "cd " + dir + " && printf '" + input + "' | script -qec '" +
                                RAVLIN_BINARY + " " + args + "' /dev/null; echo \"<$?>\"";
    FILE* shell = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, shell)) text.append(buffer, n);
    ::pclose(shell);
    Result result;
    // The last "<" is the one echo wrote, whatever the program printed before it. For "...<1>"
    // atoi stops at ">" and gives 1.
    const std::size_t mark = text.rfind("<");
    result.status = std::atoi(text.c_str() + mark + 1);
    result.out = text.substr(0, mark);
    return result;
}

bool HaveScript() {
    return std::system("command -v script > /dev/null") == 0;
}

// The order of precedence is "-C", RAVLIN_DIR, XDG_DATA_HOME and the home directory. The help text
// names both the directory and where it came from, so a wrong choice shows even before something
// is written.
TEST_F(CliTest, TheCatalogDirectoryComesFromTheOptionTheEnvironmentOrTheHome) {
    Tree("a", "1");
    const std::string home = dir_ + "/home";
    ::mkdir(home.c_str(), 0755);
    // Commands run in dir_, so the relative "mine" and "own" are expected below it. An empty
    // RAVLIN_DIR counts like an unset one; std::nullopt takes out the variable that SetUp put into
    // the environment.
    struct Case {
        std::vector<std::string> before;  // arguments before the command
        Environment environment;
        std::string expected;  // the catalog directory
        const char* source;
    } cases[] = {
        {{"-C", "mine"}, {{"RAVLIN_DIR", dir_ + "/own"}}, dir_ + "/mine", "-C"},
        {{"-C" + dir_ + "/joined"}, {}, dir_ + "/joined", "-C"},
        {{}, {{"RAVLIN_DIR", "own"}}, dir_ + "/own", "$RAVLIN_DIR"},
        {{},
         {{"RAVLIN_DIR", std::nullopt}, {"XDG_DATA_HOME", dir_ + "/data"}},
         dir_ + "/data/ravlin",
         "$XDG_DATA_HOME"},
        {{},
         {{"RAVLIN_DIR", ""}, {"XDG_DATA_HOME", std::nullopt}, {"HOME", home}},
         home + "/.local/share/ravlin",
         "the default"},
        // A relative XDG_DATA_HOME is not valid and is ignored.
        {{},
         {{"RAVLIN_DIR", std::nullopt}, {"XDG_DATA_HOME", "data"}, {"HOME", home}},
         home + "/.local/share/ravlin",
         "the default"},
    };
    for (const Case& c : cases) {
        auto with = [&](std::vector<std::string> args) {
            args.insert(args.begin(), c.before.begin(), c.before.end());
            return Run(args, dir_, c.environment);
        };
        const Result help = with({"--help"});
        EXPECT_THAT(help.out,
                    HasSubstr("Catalog directory: " + c.expected + " (from " + c.source + ")\n"));
        // Asking for help must leave no trace. The scan that follows is what creates the
        // directory.
        EXPECT_FALSE(Exists(c.expected)) << "--help created " << c.expected;
        const Result scan = with({"scan", "T", "tree"});
        ASSERT_EQ(scan.status, 0) << c.expected << ": " << scan.err;
        EXPECT_TRUE(Exists(c.expected + "/T.rvc")) << c.expected;
        EXPECT_TRUE(Exists(c.expected + "/ravlin.dat")) << c.expected;
        EXPECT_THAT(with({"list"}).out, ::testing::StartsWith("T  ")) << c.expected;
        struct stat st;
        ASSERT_EQ(::stat(c.expected.c_str(), &st), 0);
        // A directory the program creates is for its owner alone, since catalogs list the names of
        // private files.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << c.expected;
        // Two cases expect the same default directory. Without this removal, the second would find
        // it there and fail the check after "--help".
        std::system(("rm -rf " + c.expected).c_str());
    }
    // The directory from the environment of the test process must have stayed out of it in each
    // case.
    EXPECT_FALSE(Exists(dir_ + "/cats/T.rvc"));
}

// A mistyped directory must not be created by looking into it. The absent and the empty directory
// have to behave alike, down to the message.
TEST_F(CliTest, CommandsThatOnlyReadCreateNothing) {
    Fixture("DISK1.rvc");
    const std::string absent = dir_ + "/absent";
    const std::string empty = dir_ + "/empty";
    ::mkdir(empty.c_str(), 0755);
    for (const std::string& directory : {absent, empty}) {
        struct Case {
            std::vector<std::string> args;
            int status;
        } cases[] = {
            {{"list"}, 0},
            {{"ls", "DISK1"}, 2},
            {{"find", "sys"}, 2},
            {{"find", "sys", "--prev"}, 2},
            {{"find", "sys", "--only", "DISK1"}, 2},
            {{"export", "DISK1"}, 2},
            {{"info", "DISK1"}, 2},
            {{"rescan", "DISK1"}, 2},
            {{"remove", "DISK1", "--yes"}, 2},
        };
        for (const Case& c : cases) {
            const Result r = Run(c.args, "", {{"RAVLIN_DIR", directory}});
            EXPECT_EQ(r.status, c.status) << c.args[0] << " in " << directory;
            EXPECT_EQ(r.out, "") << c.args[0];
            // The whole of standard error is compared, so a second message beside this one would
            // fail too.
            EXPECT_EQ(r.err, "ravlin: no catalogs in " + directory + "\n") << c.args[0];
        }
        // A catalog named by its path needs no catalog directory.
        EXPECT_EQ(Run({"ls", dir_ + "/cats/DISK1.rvc"}, "", {{"RAVLIN_DIR", directory}}).status, 0);
    }
    EXPECT_FALSE(Exists(absent));
    // An empty directory gets no index, since there is nothing to index. Reading DISK1 by its path
    // has left none beside that catalog either.
    EXPECT_FALSE(Exists(empty + "/ravlin.dat"));
    EXPECT_FALSE(Exists(dir_ + "/cats/ravlin.dat"));
}

// "-C" chooses the catalog directory and nothing else: the root and the output file are still
// taken from the working directory. In the second case "-C cats" goes with "out.txt", which must
// appear in dir_ and not in "cats".
TEST_F(CliTest, RelativePathsAreTakenFromWhereTheyAreTyped) {
    Tree("docs/");
    Tree("docs/a.txt", "abc");
    ::mkdir((dir_ + "/work").c_str(), 0755);
    struct Case {
        std::vector<std::string> before;
        std::string cwd;
        std::string root;    // as typed
        std::string output;  // -o as typed
        std::string catalogs;
    } cases[] = {
        {{}, dir_, "tree/docs", "out.txt", dir_ + "/cats"},
        {{"-C", "cats"}, dir_, "tree/./docs", "out.txt", dir_ + "/cats"},
        {{"-C", "../cats"}, dir_ + "/work", "../tree/docs/", "../out.txt", dir_ + "/cats"},
        {{"-C", dir_ + "/cats"}, dir_ + "/tree", "docs", "./docs/out.txt", dir_ + "/cats"},
        {{"-C", "."}, dir_ + "/work", "../tree/docs", "out.txt", dir_ + "/work"},
    };
    for (const Case& c : cases) {
        auto with = [&](std::vector<std::string> args) {
            args.insert(args.begin(), c.before.begin(), c.before.end());
            return Run(args, c.cwd);
        };
        const Result scan = with({"scan", "D", c.root});
        ASSERT_EQ(scan.status, 0) << c.root << ": " << scan.err;
        // "tree/./docs", "../tree/docs/" and "docs" all have to end up as the same absolute path
        // without a trailing separator, as a later rescan reads it from the catalog.
        EXPECT_THAT(scan.out, HasSubstr("bytes from " + Root() + "/docs\n"));
        EXPECT_TRUE(Exists(c.catalogs + "/D.rvc")) << c.root;
        const Result exported = with({"export", "D", "-o", c.output});
        ASSERT_EQ(exported.status, 0) << exported.err;
        // Built from the working directory, not from the catalog directory, so a file written to
        // the wrong place reads back empty and fails the next check.
        const std::string output = c.cwd + "/" + c.output;
        EXPECT_THAT(Slurp(output), ::testing::StartsWith("Ravlin - D - " + Root() + "/docs\n"));
        ::unlink(output.c_str());
        ::unlink((c.catalogs + "/D.rvc").c_str());
    }
    // A root that does not exist is named in full where it was looked for.
    const Result missing = Run({"-C", "cats", "scan", "M", "nowhere"}, dir_);
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, HasSubstr("the root nowhere cannot be reached"));
}

// A catalog on a read-only medium is usable by its path alone: no catalog directory is needed, and
// no index is written beside it or missed.
TEST_F(CliTest, ACatalogNamedByItsPathInAFolderThatCannotBeWritten) {
    const std::string ro = dir_ + "/ro";
    ::mkdir(ro.c_str(), 0755);
    // Permission bits do not stop root, so root needs a file system mounted read-only. For other
    // users taking away the write permission does the same.
    const bool mounted =
        ::geteuid() == 0 && ::mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=1m") == 0;
    if (::geteuid() == 0 && !mounted) GTEST_SKIP() << "needs a tmpfs to make read-only";
    {
        std::ifstream in(std::string(RAVLIN_TESTDATA_DIR) + "/fixtures/DISK1.rvc",
                         std::ios::binary);
        std::ofstream(ro + "/DISK1.RVC", std::ios::binary) << in.rdbuf();
    }
    if (mounted)
        ASSERT_EQ(::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    else
        ::chmod(ro.c_str(), 0555);
    // Points at a directory that does not exist, so a command that fell back on it would fail or
    // create it. The last checks make sure it was not created.
    const Environment noCatalogs{{"RAVLIN_DIR", dir_ + "/absent"}};
    struct Case {
        std::vector<std::string> args;
        std::string cwd;
        const char* starts;
    } cases[] = {
        {{"ls", "ro/DISK1.RVC", "windows"},
         dir_,
         "C:\\WINDOWS\\\n474 k  -  2  95-07-11    SYSTEM\n"},
        {{"ls", ro + "/DISK1.RVC"}, "/", "C:\\  [DATA]\n"},
        {{"info", "../ro/DISK1.RVC"}, dir_ + "/cats", "Catalog:              "},
        {{"export", "DISK1.RVC"}, ro, "Ravlin - DISK1 - C: [DATA]\n"},
        {{"find", "io.sys", "--only", "ro/DISK1.RVC"},
         dir_,
         "DISK1\tC:\\IO.SYS\t40566\t1995-08-24\n"},
        {{"find", "io.sys", "--only", "ro/DISK1.RVC", "--prev"},
         dir_,
         "DISK1\tC:\\IO.SYS\t40566\t1995-08-24\n"},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.args, c.cwd, noCatalogs);
        EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        EXPECT_THAT(r.out, ::testing::StartsWith(c.starts)) << c.args[0];
        // Nothing is said about an index, unlike a list in a read-only catalog directory, which
        // reports that it keeps one in memory.
        EXPECT_EQ(r.err, "") << c.args[0];
    }
    EXPECT_THAT(Run({"info", "ro/DISK1.RVC"}, dir_, noCatalogs).out,
                HasSubstr("Catalog:              " + ro + "/DISK1.RVC\n"));
    // Deleting a file needs write access to its directory, so even an agreed removal fails here,
    // and the message names the path as it was typed.
    const Result removed = Run({"remove", "ro/DISK1.RVC", "--yes"}, dir_, noCatalogs);
    EXPECT_EQ(removed.status, 2);
    EXPECT_THAT(removed.err, HasSubstr("cannot delete ro/DISK1.RVC"));
    const Result missing = Run({"ls", "ro/DISK2.rvc"}, dir_, noCatalogs);
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, HasSubstr("no catalog file ro/DISK2.rvc: No such file"));
    EXPECT_FALSE(Exists(ro + "/ravlin.dat"));
    EXPECT_FALSE(Exists(dir_ + "/absent"));
    if (mounted) ::umount2(ro.c_str(), MNT_DETACH);
}

// A catalog saved by its path goes into a folder that may have nothing to do with ravlin, so no
// index is started there. If one exists already, it has to follow both writing and removing.
TEST_F(CliTest, AScanByPathUsesTheIndexBesideItOnlyWhenThereIsOne) {
    Tree("a", "1");
    const std::string folder = dir_ + "/folder";
    ::mkdir(folder.c_str(), 0755);
    const Environment noCatalogs{{"RAVLIN_DIR", dir_ + "/absent"}};
    ASSERT_EQ(Run({"scan", "folder/P.rvc", "tree"}, dir_, noCatalogs).status, 0);
    EXPECT_TRUE(Exists(folder + "/P.rvc"));
    EXPECT_FALSE(Exists(folder + "/ravlin.dat"));
    EXPECT_FALSE(Exists(dir_ + "/absent"));
    // With an index there, the catalog's row is brought up to date in it.
    ASSERT_EQ(Run({"-C", folder, "list"}).status, 0);
    ASSERT_TRUE(Exists(folder + "/ravlin.dat"));
    ASSERT_EQ(Run({"scan", "folder/Q.rvc", "tree"}, dir_, noCatalogs).status, 0);
    // The names in the "cats" rows of the index beside them.
    auto indexed = [&] {
        // Opened anew on each call and closed on return, so the test does not hold the index while
        // the next ravlin run wants to write it.
        ravlin::Storage index((folder + "/ravlin.dat").c_str(), 0);
        const ravlin::View cats = index.ViewRef("cats").GetView();
        std::vector<std::string> names;
        for (int32_t row = 0; row < cats.GetSize(); ++row)
            names.push_back(ravlin::StringProperty("name")(cats[row]).GetString());
        return names;
    };
    // P entered the index when list created it, and Q through the scan alone. The order of the
    // rows does not matter here.
    EXPECT_THAT(indexed(), ::testing::UnorderedElementsAre("P", "Q"));
    ASSERT_EQ(Run({"remove", "folder/Q.rvc", "--yes"}, dir_, noCatalogs).status, 0);
    EXPECT_THAT(indexed(), ::testing::ElementsAre("P"));
    EXPECT_FALSE(Exists(dir_ + "/absent"));
}

// The root is compared after it was made absolute, so another spelling of the same directory is an
// update. A different root would lose the record of the first and needs consent or "--force".
TEST_F(CliTest, AScanOfAnotherRootDoesNotReplaceACatalogUnlessForcedOrAgreed) {
    Tree("one/");
    Tree("one/a", "1");
    Tree("two/");
    Tree("two/b", "22");
    ASSERT_EQ(Run({"scan", "T", "../tree/one"}).status, 0);
    const std::string before = Slurp(dir_ + "/cats/T.rvc");
    // Standard input is /dev/null, so there is nobody to ask. ScanInto ends with an error in place
    // of the question, and the message has to name both ways on.
    const Result refused = Run({"scan", "T", "../tree/two"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "ravlin: T.rvc holds the catalog of " + Root() + "/one, not of " +
                               Root() +
                               "/two; it was kept as it was (--force replaces it; "
                               "another NAME keeps both)\n");
    EXPECT_EQ(Slurp(dir_ + "/cats/T.rvc"), before);
    // The same root again is a plain update, and --force replaces.
    EXPECT_EQ(Run({"scan", "T", Root() + "/one/"}).status, 0);
    const Result forced = Run({"scan", "T", "../tree/two", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_THAT(Run({"info", "T"}).out, HasSubstr("Root:                 " + Root() + "/two\n"));
    if (!HaveScript()) return;
    // On a terminal it asks, and only a yes replaces.
    const std::string cats = dir_ + "/cats";
    // Just pressing Enter gives an empty answer, which means no. The catalog is kept and the
    // status is 1, where the refusal without a terminal gave 2.
    const Result no = OnTerminal(cats, "scan T ../tree/one", "\\n");
    EXPECT_EQ(no.status, 1);
    EXPECT_THAT(no.out, HasSubstr("T.rvc holds the catalog of " + Root() +
                                  "/two. Replace it with a scan of " + Root() + "/one? [y/N] "));
    EXPECT_THAT(Run({"info", "T"}).out, HasSubstr(Root() + "/two\n"));
    EXPECT_EQ(OnTerminal(cats, "scan T ../tree/one", "y\\n").status, 0);
    EXPECT_THAT(Run({"info", "T"}).out, HasSubstr("Root:                 " + Root() + "/one\n"));
}

// The suggestions cover swapped letters ("lsit"), a missing letter ("fnd") and a mere beginning
// ("exp"). When two commands are equally near, as for "lst", both are named. Words that are like
// nothing known get a pointer to the help instead.
TEST_F(CliTest, AMistypedCommandOrOptionGetsASuggestion) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"fnd", "x"}, "ravlin: unknown command 'fnd' (did you mean 'find'?)\n"},
        {{"lsit"}, "ravlin: unknown command 'lsit' (did you mean 'list'?)\n"},
        {{"lst"}, "ravlin: unknown command 'lst' (did you mean 'list' or 'ls'?)\n"},
        {{"exp", "T"}, "ravlin: unknown command 'exp' (did you mean 'export'?)\n"},
        {{"rescna", "T"}, "ravlin: unknown command 'rescna' (did you mean 'rescan'?)\n"},
        {{"frobnicate"}, "ravlin: unknown command 'frobnicate' (see ravlin --help)\n"},
        {{"--hlep"}, "ravlin: unknown option '--hlep' (did you mean '--help'?)\n"},
        {{"find", "--cuont"}, "ravlin find: unknown option '--cuont' (did you mean '--count'?)\n"},
        {{"ls", "T", "--revrese"},
         "ravlin ls: unknown option '--revrese' (did you mean '--reverse'?)\n"},
        {{"scan", "T", ".", "--forec"},
         "ravlin scan: unknown option '--forec' (did you mean '--force'?)\n"},
        {{"find", "--colour"}, "ravlin find: unknown option '--colour' (see ravlin find --help)\n"},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        // Compared as a whole: the prefix tells whether the command was known, and a second line
        // would fail.
        EXPECT_EQ(r.err, c.message);
    }
}

// A subdirectory is sorted by all that lies below it. "c_mid" has no file of its own, and its size
// and date come from "inner".
TEST_F(CliTest, LsSortsSubdirectoriesByTheirTotalsAndShowsHeadersOnATerminal) {
    Tree("a_big/");
    Tree("a_big/f", std::string(5000, 'x'), 1704456000);  // 2024-01-05
    Tree("b_small/");
    Tree("b_small/f", "x", 1712000000);  // 2024-04-01
    Tree("c_mid/");
    Tree("c_mid/inner/");
    Tree("c_mid/inner/f", std::string(2000, 'x'), 1690000000);  // 2023-07-22
    Tree("z.txt", "12", 1704456000);
    Tree("y.txt", "123", 1690000000);
    ASSERT_EQ(Run({"scan", "T", "../tree"}).status, 0);
    // Reduces a listing to the order of its names by taking the last word of each line. This works
    // because no name in this tree contains a blank.
    auto order = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"ls", "T"});
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string names;
        std::istringstream lines(r.out);
        std::string line;
        std::getline(lines, line);  // the path
        while (std::getline(lines, line)) names += line.substr(line.rfind(' ') + 1) + " ";
        return names;
    };
    EXPECT_EQ(order({}), "a_big b_small c_mid y.txt z.txt ");
    // Reversing turns each group round by itself; the directories stay ahead of the files.
    EXPECT_EQ(order({"--reverse"}), "c_mid b_small a_big z.txt y.txt ");
    // The totals are 1, 2000 and 5000 bytes for "b_small", "c_mid" and "a_big". Files follow the
    // same rule, with 2 bytes for "z.txt" and 3 for "y.txt".
    EXPECT_EQ(order({"--sort", "size"}), "b_small c_mid a_big z.txt y.txt ");
    EXPECT_EQ(order({"--sort", "size", "--reverse"}), "a_big c_mid b_small y.txt z.txt ");
    // By date "c_mid" is from 2023-07-22, "a_big" from 2024-01-05 and "b_small" from 2024-04-01,
    // an order that neither name nor size gives.
    EXPECT_EQ(order({"--sort", "date"}), "c_mid a_big b_small y.txt z.txt ");
    // Scripts read rows only; a terminal shows what the columns are.
    EXPECT_EQ(Run({"ls", "T"}).out.find("Size"), std::string::npos);
    if (!HaveScript()) return;
    // The terminal turns each line end into "\r\n", so the expected text has both. The single byte
    // in "b_small" is rounded up to 1 k.
    const Result shown = OnTerminal(dir_ + "/cats", "ls T --sort size");
    EXPECT_EQ(shown.status, 0);
    EXPECT_THAT(shown.out, HasSubstr(Root() + "/  (root)\r\n"
                                              "Size  Dirs  Files  Newest      Directory\r\n"
                                              " 1 k     -      1  24-04-01    b_small\r\n"));
    EXPECT_THAT(shown.out, HasSubstr("Size  Date      File\r\n"
                                     "   2  24-01-05  z.txt\r\n"));
}

// 400 GiB are 409,600 MB, six digits, so the unit changes to Gb. The small directory beside it
// shows that the unit is chosen for each row, with the column padded to the widest entry.
TEST_F(CliTest, LsShowsTotalsPastFiveDigitsOfMegabytesInGigabytesAsTheWindowDoes) {
    Tree("disk/");
    Tree("disk/image.img");
    // A sparse file of 400 GiB: its size is recorded, no block is written.
    if (::truncate((dir_ + "/tree/disk/image.img").c_str(), off_t{400} << 30) != 0)
        GTEST_SKIP() << "no sparse files here";
    // Set after truncate, because changing the size also changes the modification time.
    const timespec times[2] = {{1704456000, 0}, {1704456000, 0}};  // 2024-01-05
    ::utimensat(AT_FDCWD, (dir_ + "/tree/disk/image.img").c_str(), times, 0);
    Tree("small/");
    Tree("small/f", std::string(5000, 'x'));
    ASSERT_EQ(Run({"scan", "T", "../tree"}).status, 0);
    const Result r = Run({"ls", "T"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\n400 Gb  -  1  24-01-05    disk\n"));
    EXPECT_THAT(r.out, HasSubstr("\n   5 k  -  1  24-01-05    small\n"));
}

// The three names differ in bytes and columns: the two ideographs take 6 bytes and 4 columns,
// "Café" takes 5 bytes and 4 columns, and "Photos" takes 6 of each. Padding by bytes would shift
// the dates.
TEST_F(CliTest, ListAlignsCatalogNamesOfWideCharactersByTheirWidth) {
    Tree("a", "1");
    const std::string wide = "\xE5\x86\x99\xE7\x9C\x9F";  // two ideographs, four columns
    for (const std::string& name : {wide, std::string("Photos"), std::string("Caf\xC3\xA9")})
        ASSERT_EQ(Run({"scan", name, "../tree"}).status, 0) << name;
    const Result list = Run({"list"});
    ASSERT_EQ(list.status, 0) << list.err;
    std::istringstream lines(list.out);
    std::string line;
    std::vector<std::size_t> dateColumns;
    // Where the first date (NN-NN-NN) starts; std::regex is left out, since
    // GCC 12 warns inside it in the sanitizer build.
    auto dateAt = [](const std::string& text) {
        // Eight characters are tested at each place. Writing the bound as at + 8 keeps a line
        // shorter than that from wrapping the unsigned size.
        for (std::size_t at = 0; at + 8 <= text.size(); ++at) {
            bool date = true;
            // The dashes stand at positions 2 and 5, the two for which i % 3 is 2; the other six
            // must be digits. The loop ends at the first mismatch.
            for (std::size_t i = 0; i < 8 && date; ++i)
                date = i % 3 == 2 ? text[at + i] == '-'
                                  : std::isdigit(static_cast<unsigned char>(text[at + i])) != 0;
            if (date) return at;
        }
        return std::string::npos;
    };
    while (std::getline(lines, line)) {
        const std::size_t at = dateAt(line);
        ASSERT_NE(at, std::string::npos) << line;
        // Measured in terminal columns rather than bytes, since that is what has to line up.
        dateColumns.push_back(ravlin::DisplayWidth(line.substr(0, at)));
    }
    ASSERT_EQ(dateColumns.size(), 3u) << list.out;
    EXPECT_EQ(dateColumns[0], dateColumns[1]) << list.out;
    EXPECT_EQ(dateColumns[1], dateColumns[2]) << list.out;
    EXPECT_THAT(list.out, HasSubstr("\n" + wide + "  "));
}

}  // namespace

namespace {

TEST_F(CliTest, ErrorsShowFileNamesEscapedAndNamesFromWindowsAsShown) {
    // A damaged catalog whose name holds control characters and a
    // Windows-1252 letter: every message names it on one line, readable.
    const std::string damaged = "e\t\x1b\xC9x";
    // The file begins with the mark of a catalog, so a look at the first two bytes would not
    // reject it. The length is given because the text ends in a zero byte, which would otherwise
    // be left out.
    std::ofstream(dir_ + "/cats/" + damaged + ".rvc", std::ios::binary)
        << std::string("JL\x1a\x80\xff\xff\xff\x00", 8);
    // The tab and the escape character become visible escapes, while the byte C9 is a letter in
    // Windows-1252 and is shown as that letter in UTF-8.
    const std::string shown = "e\\t\\x1b\xC3\x89x.rvc";
    Fixture("DISK1.rvc");
    const Result list = Run({"list"});
    EXPECT_EQ(list.status, 2);
    // One damaged file sets the status to 2 but does not hide the catalogs that can be read.
    EXPECT_THAT(list.out, HasSubstr("DISK1  8,000 k"));
    EXPECT_THAT(list.err, HasSubstr("ravlin: " + shown + ": damaged file"));
    const Result exported = Run({"export", damaged});
    EXPECT_EQ(exported.status, 2);
    EXPECT_THAT(exported.err, HasSubstr("ravlin: " + shown + ": damaged file"));
    const Result find = Run({"find", "x", "--only", damaged});
    EXPECT_EQ(find.status, 2);
    EXPECT_THAT(find.err, HasSubstr(shown + " skipped: damaged file"));
    for (const Result& r : {list, exported, find}) {
        // A raw tab or escape character in a message could break its line or control the terminal.
        // The third check makes sure the undecoded byte is not printed either.
        EXPECT_EQ(r.err.find('\t'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("\xC9x"), std::string::npos) << r.err;
    }
    EXPECT_THAT(Run({"-C", dir_ + "/no\nsuch", "list"}).err, HasSubstr("/no\\nsuch"));
    const Result target = Run({"export", "DISK1", "-o", "no\x01where/x.txt"});
    EXPECT_EQ(target.status, 2);
    EXPECT_THAT(target.err, HasSubstr("cannot write no\\x01where/x.txt"));
}

// A recorded root can be typed in lower case. An accented letter typed as UTF-8 finds the name
// that is stored with one Windows-1252 byte.
TEST_F(CliTest, WindowsNamesAndRootsAsAUserTypesThem) {
    Fixture("DOCS.rvc");
    EXPECT_THAT(Run({"ls", "DOCS", "d:\\docs"}).out, ::testing::StartsWith("D:\\DOCS\\  (root)\n"));
    const Result r = Run({"find", "R\xC3\x89SUM\xC3\x89*"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "DOCS\tD:\\DOCS\\R\xC3\x89SUM\xC3\x89.DOC\t9216\t1996-06-06\n");
}

}  // namespace

namespace {

// A file is normally replaced by renaming a new one over it. That would turn a link or a pipe into
// a regular file, so for these the export has to write to what the name leads to.
TEST_F(CliTest, ExportThroughALinkOrIntoAPipeKeepsWhatIsThere) {
    Fixture("DOCS.rvc");
    const std::string listing = Run({"export", "DOCS"}).out;
    ASSERT_THAT(listing, HasSubstr("Done."));
    // A link stays a link; the file it points to gets the listing.
    ::mkdir((dir_ + "/out").c_str(), 0755);
    std::ofstream(dir_ + "/out/old.txt") << "old";
    // The target is relative to "cats", where the link lies, so it leads to out/old.txt beside
    // that directory.
    ASSERT_EQ(::symlink("../out/old.txt", (dir_ + "/cats/link.txt").c_str()), 0);
    EXPECT_EQ(Run({"export", "DOCS", "-o", "link.txt"}).status, 0);
    struct stat st;
    ASSERT_EQ(::lstat((dir_ + "/cats/link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Slurp(dir_ + "/out/old.txt"), listing);
    // A named pipe is written into, not replaced by a regular file.
    const std::string fifo = dir_ + "/cats/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Opening a pipe for writing waits for a reader, so the reader has to exist before ravlin
    // runs. The child compares what it read and reports the result by its exit status.
    const pid_t reader = ::fork();
    if (reader == 0) {
        ::alarm(10);
        const std::string text = Slurp(fifo);
        ::_exit(text == listing ? 0 : 1);
    }
    EXPECT_EQ(Run({"export", "DOCS", "-o", "pipe"}).status, 0);
    int status = 0;
    ::waitpid(reader, &status, 0);
    // If nothing arrives within 10 seconds, the alarm kills the child. WIFEXITED is then false,
    // and the test fails instead of hanging.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Run({"export", "DOCS", "-o", dir_ + "/out"}).status, 2);
}

}  // namespace

namespace {

// A text field read back: \\, \n, \t and \xNN undone.
std::string Unescaped(const std::string& field) {
    std::string bytes;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (field[i] != '\\' || i + 1 == field.size()) {
            bytes += field[i];
        } else if (field[i + 1] == 'x') {
            bytes += static_cast<char>(std::stoi(field.substr(i + 2, 2), nullptr, 16));
            // "\\xE9" takes four characters: three are skipped here and the fourth by the loop.
            i += 3;
        } else {
            bytes += field[i + 1] == 'n' ? '\n' : field[i + 1] == 't' ? '\t' : field[i + 1];
            ++i;
        }
    }
    return bytes;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    // Takes two digits at a time; a single digit left over at the end is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    // A text that ends in the separator gives no empty last part, but empty parts in between are
    // kept. "a,b,," therefore gives three parts: "a", "b" and an empty one. This lets a final line
    // end or zero byte be ignored.
    if (start < text.size()) parts.push_back(text.substr(start));
    return parts;
}

std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> records;
    // A line that is not valid JSON makes parse throw, which fails the test that called it.
    for (const std::string& line : Split(text, '\n'))
        records.push_back(nlohmann::json::parse(line));
    return records;
}

// The bytes a record's text field stands for: its hex field when there is
// one, else the text itself.
std::string Bytes(const nlohmann::json& record, const std::string& field) {
    return record.contains(field + "_hex") ? FromHex(record[field + "_hex"])
                                           : record[field].get<std::string>();
}

// Names that text output could make ambiguous, and one that is not UTF-8.
class OutputTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        // Each file holds its own name as content, so its size equals the length of the name in
        // bytes. Tests can then tell from a record's size whether it belongs to its name.
        for (const std::string& name : names_) Tree(name, name);
        Tree("sub\\dir/");
        Tree("sub\\dir/x", "12345");
        // An ASSERT that fails in SetUp keeps the test body from running, so the tests below can
        // rely on the catalog T.
        ASSERT_EQ(Run({"scan", "T", "../tree"}).status, 0);
    }
    const std::vector<std::string> names_{"new\nline",        "tab\tname",     "back\\slash",
                                          "back\\\\n",        "quo\"te,comma", "caf\xE9",
                                          "\xC3\xA9t\xC3\xA9"};
};

// The three output forms describe the same hits, so record i, line i and path i belong together.
// Text is undone with Unescaped; for names that are not UTF-8, the exact bytes come from the hex
// field and from "-0".
TEST_F(OutputTest, FindAsJsonTextAndNulPathsAgreeFieldByField) {
    const Result text = Run({"find"});
    const Result json = Run({"find", "--json"});
    const Result nul = Run({"find", "-0"});
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> lines = Split(text.out, '\n');
    const std::vector<nlohmann::json> records = JsonLines(json.out);
    const std::vector<std::string> paths = Split(nul.out, '\0');
    // The files in names_ plus the one in the subdirectory. Without a search text, directories are
    // not reported, so "sub\\dir" itself is missing.
    ASSERT_EQ(records.size(), names_.size() + 1);
    ASSERT_EQ(lines.size(), records.size());
    ASSERT_EQ(paths.size(), records.size());
    EXPECT_EQ(nul.out.back(), '\0');
    std::vector<std::string> found;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const nlohmann::json& r = records[i];
        const std::vector<std::string> fields = Split(lines[i], '\t');
        // Four parts come out because a file has a date. A directory hit ends in an empty field,
        // which Split would drop.
        ASSERT_EQ(fields.size(), 4u) << lines[i];
        EXPECT_EQ(Unescaped(fields[0]), r["catalog"]);
        EXPECT_EQ(Unescaped(fields[1]), r["path"]) << lines[i];
        EXPECT_EQ(fields[2], std::to_string(r["size"].get<uint64_t>()));
        EXPECT_EQ(fields[3], r["date"]);
        EXPECT_EQ(r["type"], "file");
        // The exact bytes: -0 and the hex fields give the name as stored.
        EXPECT_EQ(Bytes(r, "path"), paths[i]);
        // Files of the root come before those of its subdirectories, so the file in "sub\\dir" is
        // the last record.
        EXPECT_EQ(Bytes(r, "path"),
                  Root() + "/" + (i + 1 == records.size() ? "sub\\dir/x" : Bytes(r, "name")));
        // The hex field appears just where the text alone could not give back the bytes, here for
        // the one name that is not UTF-8.
        EXPECT_EQ(r.contains("name_hex"), Bytes(r, "name") == "caf\xE9");
        found.push_back(Bytes(r, "name"));
    }
    std::vector<std::string> expected = names_;
    expected.push_back("x");
    // The catalog has its own order of names, so both lists are sorted before they are compared.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    // Two names that differ by a backslash never print the same.
    EXPECT_THAT(text.out, HasSubstr("/back\\\\slash\t"));
    EXPECT_THAT(text.out, HasSubstr("/back\\\\\\\\n\t"));
    EXPECT_THAT(text.out, HasSubstr("/new\\nline\t"));
    EXPECT_THAT(text.out, HasSubstr("/caf\xC3\xA9\t"));  // Windows-1252 as shown
    EXPECT_THAT(text.out, HasSubstr("/sub\\\\dir/x\t"));

    // A directory hit: no size, no date; -0 ends its path with the separator.
    const nlohmann::json dir = JsonLines(Run({"find", "sub", "--json"}).out).at(0);
    EXPECT_EQ(dir, nlohmann::json::parse("{\"catalog\":\"T\",\"path\":\"" + Root() +
                                         "/sub\\\\dir/\",\"name\":\"sub\\\\dir\",\"type\":\"dir\","
                                         "\"size\":null,\"date\":null}"));
    // The closing zero byte is added as a character, because a string literal would end at it.
    EXPECT_EQ(Run({"find", "sub", "-0", "--prev"}).out, Root() + "/sub\\dir/" + '\0');
    const Result both = Run({"find", "--json", "-0"});
    EXPECT_EQ(both.status, 2);
    EXPECT_THAT(both.err, HasSubstr("cannot be combined"));
}

TEST_F(OutputTest, LsAsJsonAgreesWithTheTable) {
    const Result text = Run({"ls", "T"});
    const Result json = Run({"ls", "T", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> lines = Split(text.out, '\n');
    const std::vector<nlohmann::json> records = JsonLines(json.out);
    // The header line, the subdirectory, then the files by name.
    ASSERT_EQ(lines.size(), records.size() + 1);
    // The table rounds the 5 bytes up to 1 k. The JSON record has the exact size and the rounded
    // figure side by side.
    EXPECT_EQ(lines[1], "1 k  -  1  24-01-05    sub\\\\dir");
    EXPECT_EQ(records[0],
              nlohmann::json::parse("{\"catalog\":\"T\",\"path\":\"" + Root() +
                                    "/sub\\\\dir/\",\"name\":\"sub\\\\dir\",\"type\":\"dir\","
                                    "\"size\":5,\"date\":\"2024-01-05\",\"kilobytes\":1,"
                                    "\"subdirs\":0,\"files\":1}"));
    for (std::size_t i = 1; i < records.size(); ++i) {
        const nlohmann::json& r = records[i];
        const std::string line = lines[i + 1];
        // size, date, name: the name is the rest of the line after two blanks.
        const std::size_t dateEnd = line.find("  ", line.find("  ") + 2);
        EXPECT_EQ(Unescaped(line.substr(dateEnd + 2)), r["name"]) << line;
        EXPECT_EQ(std::stoull(line), r["size"].get<uint64_t>());
        EXPECT_EQ(Bytes(r, "name").size(), r["size"].get<uint64_t>());  // each file holds its name
        EXPECT_EQ(Bytes(r, "path"), Root() + "/" + Bytes(r, "name"));
    }
}

// An independent parser shows whether the quoting is right: the names contain a line break, a
// quote and a comma, and each must come back as one field.
TEST_F(OutputTest, ExportAsCsvReadsBackWithACsvParserAsTheJsonLines) {
    if (std::system("command -v python3 > /dev/null") != 0) GTEST_SKIP() << "needs python3";
    const Result jsonl = Run({"export", "T", "--format", "jsonl"});
    ASSERT_EQ(jsonl.status, 0) << jsonl.err;
    // Written to a file and not taken from standard output, because the script below opens it by
    // its path. newline='' in that script leaves line breaks inside quoted fields to the csv
    // module.
    ASSERT_EQ(Run({"export", "T", "--format=csv", "-o", "../t.csv"}).status, 0);
    // Python's csv module reads the file back; each row comes back as JSON.
    const std::string script =
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    for row in csv.DictReader(f):\n"
        "        print(json.dumps(row))\n";
    std::ofstream(dir_ + "/read.py") << script;
    FILE* python = ::popen(("python3 " + dir_ + "/read.py " + dir_ + "/t.csv").c_str(), "r");
    ASSERT_NE(python, nullptr);
    std::string rows;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, python)) rows.append(buffer, n);
    EXPECT_EQ(::pclose(python), 0);
    const std::vector<nlohmann::json> fromCsv = JsonLines(rows);
    const std::vector<nlohmann::json> records = JsonLines(jsonl.out);
    // The root, its files, the subdirectory and its file.
    ASSERT_EQ(records.size(), names_.size() + 3);
    ASSERT_EQ(fromCsv.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const nlohmann::json& r = records[i];
        const nlohmann::json& c = fromCsv[i];
        for (const char* field : {"catalog", "path", "name", "type"}) EXPECT_EQ(c[field], r[field]);
        // A CSV reader returns text alone, so the number of the JSON record is turned into text
        // before it is compared.
        EXPECT_EQ(c["size"], std::to_string(r["size"].get<uint64_t>()));
        EXPECT_EQ(c["date"], r["date"]);
        for (const char* field : {"catalog_hex", "path_hex", "name_hex"})
            EXPECT_EQ(c[field], r.value(field, ""));
    }
    EXPECT_EQ(records[0]["type"], "dir");
    EXPECT_EQ(records[0]["path"], Root() + "/");
    // The root's total includes the subdirectory: 5 bytes for "x" plus the length of each name,
    // since those files hold their names.
    EXPECT_EQ(
        records[0]["size"], 5 + [&] {
            std::size_t total = 0;
            for (const std::string& name : names_) total += name.size();
            return total;
        }());
    // The text listing is what it always was.
    EXPECT_EQ(Run({"export", "T", "--format", "text"}).out, Run({"export", "T"}).out);
    const Result wrong = Run({"export", "T", "--format", "xml"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_THAT(wrong.err, HasSubstr("--format takes text, csv, jsonl or ncdu"));
}

// A backslash is the separator in these paths. It is doubled in JSON by the rules of that format
// but stays single in text, CSV and "-0"; doubling it as an ordinary character would spoil the
// path.
TEST_F(CliTest, ACatalogWrittenOnWindowsKeepsItsSingleBackslashesInEveryForm) {
    Fixture("DISK1.rvc");
    Fixture("DOCS.rvc");
    const nlohmann::json resume =
        JsonLines(Run({"find", "*.doc", "--json", "--only", "DOCS"}).out).at(1);
    // The hex fields show the bytes as stored, with c9 for the accented letter, while path and
    // name hold its UTF-8 form. Both hex fields are there because the name is part of the path.
    EXPECT_EQ(resume,
              nlohmann::json::parse(
                  "{\"catalog\":\"DOCS\",\"path\":\"D:\\\\DOCS\\\\R\xC3\x89SUM\xC3\x89.DOC\","
                  "\"path_hex\":\"443a5c444f43535c52c953554dc92e444f43\","
                  "\"name\":\"R\xC3\x89SUM\xC3\x89.DOC\",\"name_hex\":\"52c953554dc92e444f43\","
                  "\"type\":\"file\",\"size\":9216,\"date\":\"1996-06-06\"}"));
    // The length is given because the text contains zero bytes: 21 characters and a zero for the
    // file, 18 and a zero for the directory, 41 in all.
    EXPECT_EQ(Run({"find", "system", "-0"}).out,
              std::string("C:\\WINDOWS\\SYSTEM.INI\0C:\\WINDOWS\\SYSTEM\\\0", 41));
    EXPECT_EQ(Run({"ls", "DISK1", "windows"}).out.substr(0, 12), "C:\\WINDOWS\\\n");
    const std::vector<nlohmann::json> ls = JsonLines(Run({"ls", "DISK1", "windows", "--json"}).out);
    ASSERT_EQ(ls.size(), 3u);
    EXPECT_EQ(ls[0]["path"], "C:\\WINDOWS\\SYSTEM\\");
    // The total of the two files in SYSTEM is 484816, the figure the CSV below has for the same
    // directory.
    EXPECT_EQ(ls[0]["size"], 220800 + 264016);
    EXPECT_EQ(ls[2]["path"], "C:\\WINDOWS\\WIN.INI");
    const std::string csv = Run({"export", "DISK1", "--format", "csv"}).out;
    // The three hex columns are empty, since these names are plain ASCII. Rows end in "\r\n".
    EXPECT_THAT(csv, HasSubstr("\r\nDISK1,C:\\WINDOWS\\SYSTEM\\,SYSTEM,dir,484816,1995-07-11,,,\r\n"
                               "DISK1,C:\\WINDOWS\\SYSTEM\\GDI.EXE,GDI.EXE,file,220800,1995-07-11,"
                               ",,\r\n"));
    EXPECT_THAT(Run({"info", "DOCS"}).out, HasSubstr("Volume root:          D:\\\n"));
}

// The times of the files are fixed first, because "saved" is taken from them and a fresh copy
// would show the current time. UTIME_OMIT leaves the access time alone.
TEST_F(CliTest, ListAndInfoAsJsonGiveEveryFigureAsANumber) {
    Fixture("DISK1.rvc");
    Fixture("DOCS.rvc");
    const timespec times[2] = {{UTIME_OMIT, 0}, {1704456000, 0}};  // 2024-01-05 12:00:00 UTC
    for (const char* name : {"DISK1.rvc", "DOCS.rvc"})
        ::utimensat(AT_FDCWD, (dir_ + "/cats/" + name).c_str(), times, 0);
    const Result list = Run({"list", "--json"});
    ASSERT_EQ(list.status, 0) << list.err;
    // What the table leaves blank is null in JSON: DOCS has no known disk size, which is not the
    // same as 0.
    EXPECT_EQ(JsonLines(list.out),
              JsonLines("{\"catalog\":\"DISK1\",\"disk_kilobytes\":8000,\"free_kilobytes\":4000,"
                        "\"saved\":\"2024-01-05T12:00:00\"}\n"
                        "{\"catalog\":\"DOCS\",\"disk_kilobytes\":null,\"free_kilobytes\":40000,"
                        "\"saved\":\"2024-01-05T12:00:00\"}\n"));
    EXPECT_EQ(Run({"list"}).out,
              "DISK1  8,000 k   4,000 k  24-01-05  12:00\n"
              "DOCS            40,000 k  24-01-05  12:00\n");
    const Result info = Run({"info", "DISK1", "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    // The figures agree with each other: 2000 clusters of 8 * 512 bytes are 8192000 bytes or 8000
    // kilobytes, and 1000 free ones are half of that. The serial number 439041101 is 1A2B3C4D in
    // hexadecimal, as the text form shows it.
    EXPECT_EQ(nlohmann::json::parse(info.out),
              nlohmann::json::parse(
                  R"({"catalog":"DISK1","file":"DISK1.rvc","root":"C:","whole_volume":true,)"
                  R"("volume_root":"C:\\","label":"DATA","file_system":"FAT",)"
                  R"("disk_bytes":8192000,"disk_kilobytes":8000,"free_bytes":4096000,)"
                  R"("free_kilobytes":4000,"sectors_per_cluster":8,"bytes_per_sector":512,)"
                  R"("free_clusters":1000,"total_clusters":2000,"drive_type":3,)"
                  R"("drive_type_name":"fixed","serial":439041101,"max_name_length":12,)"
                  R"("flags":0})"));
    EXPECT_THAT(Run({"info", "DISK1"}).out, HasSubstr("Serial number:        1A2B-3C4D\n"));
}

}  // namespace

namespace {

// A file that is not a catalog never reads as an empty one: every command
// that reads it fails, naming the file and the cause.
TEST_F(CliTest, FileWithoutACatalogStructureIsDamagedForEveryCommand) {
    Fixture("DISK1.rvc");
    const std::string disk1 = Slurp(dir_ + "/cats/DISK1.rvc");
    // Differs from a good catalog in its first byte alone, so the mark is the one thing that can
    // reject it.
    std::string otherMark = disk1;
    otherMark[0] = 'X';
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"TEXT", "notes for the week\n", "does not begin with the mark JL or LJ"},
        {"MARK", otherMark, "does not begin with the mark JL or LJ"},
        {"CUT", disk1.substr(0, 5), "ends inside its 8-byte header (5 bytes)"},
        {"EMPTY", "", "the file is empty"},
        // An engine file of something else: the index's structure.
        {"INDEX", Slurp(std::string(RAVLIN_TESTDATA_DIR) + "/fixtures/ravlin.dat"),
         "holds no directory list"},
    };
    for (const Case& c : cases) {
        const std::string file = std::string(c.name) + ".rvc";
        std::ofstream(dir_ + "/cats/" + file, std::ios::binary) << c.bytes;
        const std::string expected = file + ": damaged file: ";
        // find goes on to other catalogs, so it says "skipped", where the commands that read a
        // single catalog simply fail.
        const std::string skipped = file + " skipped: damaged file: ";
        for (const char* command : {"ls", "info", "export"}) {
            const Result r = Run({command, c.name});
            EXPECT_EQ(r.status, 2) << command << " " << c.name;
            EXPECT_THAT(r.err, HasSubstr(expected)) << command;
            EXPECT_THAT(r.err, HasSubstr(c.reason)) << command;
        }
        const Result find = Run({"find", "a", "--only", c.name});
        EXPECT_EQ(find.status, 2) << c.name;
        EXPECT_THAT(find.err, HasSubstr(skipped));
        // The cause already begins with the file name in other messages; here the name must not
        // appear a second time after "skipped".
        EXPECT_THAT(find.err, Not(HasSubstr(file + " skipped: " + file)));
        ::unlink((dir_ + "/cats/" + file).c_str());
    }
    // A link to a file of the system is no catalog either.
    ASSERT_EQ(::symlink("/etc/passwd", (dir_ + "/cats/PASSWD.rvc").c_str()), 0);
    // A link that ends in .rvc is found in the directory like a catalog, so what it leads to has
    // to be checked. The good catalog is still listed, and the status reports the other.
    const Result list = Run({"list"});
    EXPECT_EQ(list.status, 2);
    EXPECT_THAT(list.out, HasSubstr("DISK1  8,000 k"));
    EXPECT_THAT(list.out, Not(HasSubstr("PASSWD")));
    EXPECT_THAT(list.err, HasSubstr("PASSWD.rvc: damaged file: not a catalog file"));
}

// Like grep, find prints the hits it found and still exits 2 when a
// catalog could not be searched, in both directions.
TEST_F(CliTest, FindPrintsItsHitsAndExitsTwoWhenACatalogWasSkipped) {
    Fixture("DISK1.rvc");
    std::ofstream(dir_ + "/cats/BROKEN.rvc", std::ios::binary) << "not a catalog";
    // Forward and backward searches and the bare count are run alike, because hits must be printed
    // and the skipped file reported in each.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"find", "AUTOEXEC"},
          std::vector<std::string>{"find", "AUTOEXEC", "--prev"},
          std::vector<std::string>{"find", "AUTOEXEC", "--count"}}) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_THAT(r.out, AnyOf(HasSubstr("AUTOEXEC.BAT"), Eq("1\n"))) << args.back();
        EXPECT_THAT(r.err, HasSubstr("BROKEN.rvc skipped: damaged file"));
    }
    // dupes goes past it the same way, naming it once.
    const Result dupes = Run({"dupes"});
    EXPECT_EQ(dupes.status, 2);
    EXPECT_THAT(dupes.err, HasSubstr("BROKEN.rvc skipped: damaged file"));
    EXPECT_THAT(dupes.err, Not(HasSubstr("skipped: BROKEN.rvc")));
    ::unlink((dir_ + "/cats/BROKEN.rvc").c_str());
    // With the broken file gone, the usual meaning returns: 0 for a hit and 1 for none. A skipped
    // catalog had raised this to 2 even with a hit.
    EXPECT_EQ(Run({"find", "AUTOEXEC"}).status, 0);
    EXPECT_EQ(Run({"find", "NOTHING_LIKE_IT"}).status, 1);
}

}  // namespace

namespace {

// Puts a backslash, a tab and a byte that is not UTF-8 into both the root and the catalog name.
// Each form of output has to lead back to these exact bytes or to their readable form.
TEST_F(CliTest, ACatalogNameAndRootThatNeedEscapingReadBackFromListInfoAndFind) {
    const std::string root = "r\\o\tt\xE9";
    Tree(root + "/");
    Tree(root + "/f", "abc");
    ASSERT_EQ(Run({"scan", "W", "../tree/" + root}).status, 0);
    const std::string name = "w\\x\ty\xE9";
    // The catalog gets this name by renaming, so the rules for new names are not involved.
    ASSERT_EQ(::rename((dir_ + "/cats/W.rvc").c_str(), (dir_ + "/cats/" + name + ".rvc").c_str()),
              0);
    const std::string shownName = "w\\\\x\\ty\xC3\xA9";
    const nlohmann::json listed = JsonLines(Run({"list", "--json"}).out).at(0);
    EXPECT_EQ(listed["catalog"], Unescaped(shownName));
    EXPECT_EQ(FromHex(listed["catalog_hex"]), name);
    EXPECT_EQ(Split(Run({"list"}).out, ' ').at(0), shownName);

    const Result info = Run({"info", name, "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    const nlohmann::json facts = nlohmann::json::parse(info.out);
    EXPECT_EQ(Bytes(facts, "root"), Root() + "/" + root);
    EXPECT_EQ(Bytes(facts, "catalog"), name);
    EXPECT_EQ(Bytes(facts, "file"), name + ".rvc");
    const std::string text = Run({"info", name}).out;
    // The same value is read from both forms: the text after the label, up to the end of the line,
    // must match the JSON field once its escapes are undone.
    for (const auto& [label, field] : {std::pair{"Catalog:", "file"}, std::pair{"Root:", "root"},
                                       std::pair{"File system:", "file_system"}}) {
        const std::size_t at = text.find(label);
        ASSERT_NE(at, std::string::npos) << label;
        // Skips the blanks that align the values, so the width of the label column does not
        // matter.
        const std::size_t start = text.find_first_not_of(' ', at + std::strlen(label));
        EXPECT_EQ(Unescaped(text.substr(start, text.find('\n', start) - start)), facts[field]);
    }
    for (const char* figure : {"free_clusters", "total_clusters", "sectors_per_cluster"})
        EXPECT_THAT(text, HasSubstr(" " + std::to_string(facts[figure].get<int64_t>()) + "\n"));

    const nlohmann::json hit = JsonLines(Run({"find", "f", "--json"}).out).at(0);
    EXPECT_EQ(Bytes(hit, "catalog"), name);
    EXPECT_EQ(Bytes(hit, "path"), Root() + "/" + root + "/f");
    EXPECT_EQ(Run({"find", "f"}).out,
              shownName + "\t" + Root() + "/r\\\\o\\tt\xC3\xA9/f\t3\t2024-01-05\n");
}

// Names that are not UTF-8 (Windows-1252, as catalogs written on Windows
// hold) are shown decoded, and can be typed back the way they are shown.
TEST_F(CliTest, NamesCanBeTypedInTheFormTheyAreShownIn) {
    Tree("CAF\xC9/");
    Tree("CAF\xC9/menu.txt", "soup");
    ASSERT_EQ(Run({"scan", "T", Root()}).status, 0);
    ASSERT_EQ(::rename((dir_ + "/cats/T.rvc").c_str(), (dir_ + "/cats/B\xC4R.rvc").c_str()), 0);
    const Result list = Run({"list"});
    EXPECT_THAT(list.out, HasSubstr("B\xC3\x84R"));  // BÄR
    // The same name as the stored byte, as the UTF-8 form shown in lists, and as that form in
    // lower case. All three must find the file, for the catalog as well as for the directory in
    // it.
    for (const char* catalog : {"B\xC4R", "B\xC3\x84R", "b\xC3\x84r"}) {
        for (const char* path : {"CAF\xC9", "CAF\xC3\x89", "caf\xC3\x89"}) {
            const Result ls = Run({"ls", catalog, path});
            EXPECT_EQ(ls.status, 0) << catalog << " " << path << ": " << ls.err;
            EXPECT_THAT(ls.out, HasSubstr("menu.txt"));
        }
        EXPECT_EQ(Run({"info", catalog}).status, 0) << catalog;
        EXPECT_EQ(Run({"find", "menu", "--only", catalog}).status, 0) << catalog;
    }
    // The full path as shown works too.
    const Result full = Run({"ls", "B\xC3\x84R", Root() + "/CAF\xC3\x89"});
    EXPECT_EQ(full.status, 0) << full.err;
    // Letter case is ignored but an accent is not, so the plain E finds nothing.
    EXPECT_EQ(Run({"ls", "B\xC3\x84R", "CAFE"}).status, 2);
}

}  // namespace

namespace {

// A user id other than root's, to own what root must not follow. The messages expected below
// contain the number.
constexpr uid_t kNobody = 65534;

// The temporary files of safe replacements in directory.
std::vector<std::string> TemporaryFiles(const std::string& directory) {
    std::vector<std::string> names;
    // The directory has to exist, since the handle is used without a test.
    DIR* listing = ::opendir(directory.c_str());
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        // A starts-with test: searching from position 0 backwards can match just at the beginning.
        if (name.rfind(".ravlin-", 0) == 0) names.push_back(name);
    }
    ::closedir(listing);
    return names;
}

// Starts ravlin with args in cwd without waiting for it; its output goes
// nowhere.
pid_t Spawn(std::vector<std::string> args, const std::string& cwd) {
    // The caller has to wait for the returned process, or it stays behind as a zombie. No
    // variables are passed, so the program depends on the environment that SetUp prepared.
    return ravlin::test::StartRavlin({std::move(args), cwd, {}, {}});
}

// A file called ravlin.dat may be something else. It is renamed with its content intact before a
// new index is made, and the scan itself succeeds.
TEST_F(CliTest, AnIndexWithoutTheMarkIsKeptAsDamagedAndNeverWrittenOver) {
    Tree("a", "1");
    std::ofstream(dir_ + "/cats/ravlin.dat") << "my notes";
    const Result r = Run({"scan", "T", "../tree"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("ravlin.dat: damaged file: it does not begin with the mark of a "
                                 "catalog index; it was renamed to ravlin.dat.damaged"));
    EXPECT_EQ(Slurp(dir_ + "/cats/ravlin.dat.damaged"), "my notes");
    // The new file has a mark of its own, so it is a fresh index and not the old text with rows
    // added.
    EXPECT_THAT(Slurp(dir_ + "/cats/ravlin.dat").substr(0, 2), AnyOf(Eq("JL"), Eq("LJ")));
    // An empty file is an index not yet written: it is used as it is.
    std::ofstream(dir_ + "/cats/ravlin.dat", std::ios::trunc).close();
    const Result list = Run({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err, "");
    EXPECT_NE(Slurp(dir_ + "/cats/ravlin.dat"), "");
    // No second renamed file: the empty one was taken as a new index and not set aside as damaged.
    EXPECT_NE(::access((dir_ + "/cats/ravlin.dat.damaged.1").c_str(), F_OK), 0);
}

// Run by root in a directory that another user may write, ravlin must not
// write through the links that user leaves there.
TEST_F(CliTest, ALinkOfAnotherUserIsNeverWrittenThrough) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    Fixture("DOCS.rvc");
    Tree("a", "1");
    // What the links lead to: a catalog of this user's, and a text file.
    const std::string victim = dir_ + "/victim";
    const std::string catalog = dir_ + "/cats/DOCS.rvc";
    const std::string original = Slurp(catalog);
    std::ofstream(victim) << "precious";
    // One link for each kind of file ravlin writes: the index, a catalog and an exported listing.
    const std::pair<const char*, std::string> links[] = {
        {"ravlin.dat", catalog}, {"T.rvc", catalog}, {"out.txt", victim}};
    for (const auto& [link, target] : links) {
        const std::string path = dir_ + "/cats/" + link;
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        // lchown changes the owner of the link itself; chown would change that of its target. This
        // is the step that needs root.
        ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0);
    }
    const std::string refused =
        ": access denied: it is a symbolic link owned by another user "
        "(uid 65534), so it is not followed";
    // Refusing the index link costs just the saved index, so list goes on in memory with 0. For
    // scan and export, the link is the very file to write, so they fail.
    const Result list = Run({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_THAT(list.out, HasSubstr("DOCS"));
    EXPECT_THAT(list.err,
                HasSubstr("ravlin.dat" + refused + "; the catalog index is kept in memory"));
    // The catalog behind the link is of another root: --force, so that the
    // link itself is what refuses.
    const Result scan = Run({"scan", "T", "../tree", "--force"});
    EXPECT_EQ(scan.status, 2);
    EXPECT_THAT(scan.err, HasSubstr("T.rvc" + refused));
    const Result exported = Run({"export", "DOCS", "-o", "out.txt"});
    EXPECT_EQ(exported.status, 2);
    EXPECT_THAT(exported.err, HasSubstr("cannot write out.txt" + refused));
    // A link of ours to a file of another user is not followed either.
    ASSERT_EQ(::chown(victim.c_str(), kNobody, kNobody), 0);
    // The reverse case: the link belongs to the user who runs ravlin, but the file behind it now
    // belongs to another.
    ASSERT_EQ(::symlink(victim.c_str(), (dir_ + "/cats/mine.txt").c_str()), 0);
    EXPECT_THAT(Run({"export", "DOCS", "-o", "mine.txt"}).err,
                HasSubstr("which is owned by another user (uid 65534)"));
    // The refusal has to come before something is written. Both targets are unchanged, and no
    // temporary file is left beside the links or beside the victim.
    EXPECT_EQ(Slurp(victim), "precious");
    EXPECT_EQ(Slurp(catalog), original);
    EXPECT_TRUE(TemporaryFiles(dir_ + "/cats").empty());
    EXPECT_TRUE(TemporaryFiles(dir_).empty());
}

TEST_F(CliTest, ExportWritesOverACatalogOnlyWhenForcedAndNeverThroughABrokenLink) {
    Fixture("DOCS.rvc");
    Fixture("DISK1.rvc");
    // Creates ravlin.dat, which is one of the targets below.
    ASSERT_EQ(Run({"list"}).status, 0);
    ASSERT_EQ(::symlink("DISK1.rvc", (dir_ + "/cats/disk1-link.txt").c_str()), 0);
    // The third target is named like a text file but leads to a catalog, so the check has to look
    // at the content behind the link rather than at the extension.
    for (const std::string target : {"DISK1.rvc", "ravlin.dat", "disk1-link.txt"}) {
        const std::string before = Slurp(dir_ + "/cats/" + target);
        const Result r = Run({"export", "DOCS", "-o", target});
        EXPECT_EQ(r.status, 2) << target;
        EXPECT_THAT(r.err,
                    HasSubstr(target + " holds a catalog or a catalog index, so the listing is not "
                                       "written over it (--force writes it anyway)"));
        EXPECT_EQ(Slurp(dir_ + "/cats/" + target), before) << target;
    }
    EXPECT_EQ(Run({"export", "DOCS", "-o", "DISK1.rvc", "--force"}).status, 0);
    EXPECT_THAT(Slurp(dir_ + "/cats/DISK1.rvc"), ::testing::StartsWith("Ravlin - DOCS"));

    ASSERT_EQ(::symlink("nowhere.txt", (dir_ + "/cats/dangling.txt").c_str()), 0);
    // Two links that point at each other, so following them never arrives at a file.
    ASSERT_EQ(::symlink("loop2.txt", (dir_ + "/cats/loop1.txt").c_str()), 0);
    ASSERT_EQ(::symlink("loop1.txt", (dir_ + "/cats/loop2.txt").c_str()), 0);
    const struct {
        const char* target;
        std::string message;
    } broken[] = {
        {"dangling.txt", "cannot write dangling.txt: file not found: it is a symbolic link to " +
                             dir_ + "/cats/nowhere.txt, which does not exist"},
        {"loop1.txt", "cannot write loop1.txt: file error: its symbolic links loop"},
    };
    for (const auto& c : broken) {
        const Result r = Run({"export", "DOCS", "-o", c.target});
        EXPECT_EQ(r.status, 2) << c.target;
        EXPECT_THAT(r.err, HasSubstr(c.message));
        struct stat st;
        // The export must not replace the broken link with a listing. After the loop, the missing
        // target must not have been created either.
        ASSERT_EQ(::lstat((dir_ + "/cats/" + c.target).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.target;
    }
    EXPECT_NE(::access((dir_ + "/cats/nowhere.txt").c_str(), F_OK), 0);
}

// Each case is a mix-up whose first system error would mislead. The message has to name the actual
// cause, and two vague texts are ruled out for all cases.
TEST_F(CliTest, MessagesSayWhatIsWrong) {
    Fixture("DOCS.rvc");
    ::mkdir((dir_ + "/cats/d.rvc").c_str(), 0755);
    ::mkdir((dir_ + "/index").c_str(), 0755);
    ::mkdir((dir_ + "/index/ravlin.dat").c_str(), 0755);
    ::rename((dir_ + "/cats/DOCS.rvc").c_str(), (dir_ + "/cats/FOO.rvc").c_str());
    // A second copy is needed because the first was renamed to FOO.rvc. Foo.rvc then stands beside
    // it, differing in letter case alone.
    Fixture("DOCS.rvc");
    ::rename((dir_ + "/cats/DOCS.rvc").c_str(), (dir_ + "/cats/Foo.rvc").c_str());
    // The link made next gives this directory a catalog. Without one, list would stop at "no
    // catalogs" and never reach the directory that takes the place of the index.
    const std::string index = dir_ + "/index";
    ::link((dir_ + "/cats/FOO.rvc").c_str(), (index + "/FOO.rvc").c_str());
    const struct {
        std::vector<std::string> args;
        std::string cwd;
        int status;
        std::string message;
    } cases[] = {
        {{"scan", "N", "no/such/dir"},
         "",
         2,
         "the root no/such/dir cannot be reached (No such file or directory)"},
        {{"scan", "d", "../tree"},
         "",
         2,
         "d.rvc is a directory, not a catalog; nothing was written"},
        {{"ls", "d"}, "", 2, "d.rvc is a directory, not a catalog"},
        {{"-C", index, "list"},
         "",
         0,
         "ravlin.dat is a directory, not a catalog index; the catalog index is kept in memory"},
        // Without catalogs there is no index to create.
        {{"-C", "/proc", "list"}, "", 0, "no catalogs in /proc"},
        {{"remove", "foo", "--yes"}, "", 2, "'foo' could be FO"},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args, c.cwd);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
        EXPECT_THAT(r.err, HasSubstr(c.message)) << c.args[0];
        EXPECT_THAT(r.err, Not(HasSubstr("access denied"))) << c.args[0];
        EXPECT_THAT(r.err, Not(HasSubstr("not an absolute path"))) << c.args[0];
    }
    // Both look-alikes are named, and both are still there.
    const Result remove = Run({"remove", "foo", "--yes"});
    EXPECT_THAT(remove.err, HasSubstr("FOO.rvc"));
    EXPECT_THAT(remove.err, HasSubstr("Foo.rvc"));
    EXPECT_THAT(remove.err, HasSubstr("differ only in letter case; name the one you mean exactly"));
    EXPECT_EQ(::access((dir_ + "/cats/FOO.rvc").c_str(), F_OK), 0);
    EXPECT_EQ(::access((dir_ + "/cats/Foo.rvc").c_str(), F_OK), 0);
    // An exact match decides: Foo.rvc goes and FOO.rvc stays.
    EXPECT_EQ(Run({"remove", "Foo", "--yes"}).status, 0);
    EXPECT_EQ(::access((dir_ + "/cats/FOO.rvc").c_str(), F_OK), 0);
}

TEST_F(CliTest, ACatalogWithA250ByteNameIsScannedAndRescanned) {
    Tree("a", "1");
    // With ".rvc" the file name has 254 bytes, one below the usual limit of 255. A temporary name
    // made by adding to it would be too long.
    const std::string name(250, 'n');
    const Result scan = Run({"scan", name, "../tree"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    Tree("b", "22");
    const Result rescan = Run({"rescan", name});
    EXPECT_EQ(rescan.status, 0) << rescan.err;
    EXPECT_THAT(Run({"ls", name}).out, HasSubstr("b"));
    EXPECT_THAT(Run({"list"}).out, HasSubstr(name));
    EXPECT_TRUE(TemporaryFiles(dir_ + "/cats").empty());
}

// A scan killed while it writes leaves its temporary file; the next scan or
// export in that directory removes it, but never one that a live process
// still holds.
TEST_F(CliTest, TemporaryFilesOfKilledRunsAreRemovedAndThoseInUseKept) {
    // 4000 files make the scan last long enough to be caught while its temporary file exists.
    for (int d = 0; d < 20; ++d) {
        Tree("d" + std::to_string(d) + "/");
        for (int f = 0; f < 200; ++f)
            Tree("d" + std::to_string(d) + "/file-" + std::to_string(f), "x");
    }
    ASSERT_EQ(Run({"scan", "T", "../tree"}).status, 0);
    std::string before;
    bool killedWhileWriting = false;
    // Whether the kill arrives in time is a matter of chance, so it is tried up to 50 times, and
    // the ASSERT below demands one success.
    for (int attempt = 0; attempt < 50 && !killedWhileWriting; ++attempt) {
        // A scan that finished before it was seen, or put its file in place
        // between being seen and the kill, replaced the catalog: what must
        // survive is what the catalog holds when the next scan starts.
        before = Slurp(dir_ + "/cats/T.rvc");
        const pid_t scan = Spawn({"scan", "T", "../tree"}, dir_ + "/cats");
        // WNOHANG returns 0 while the scan runs, so the loop ends by itself when the scan finishes
        // first. The waitpid after it then finds nothing to collect, which does no harm.
        while (::waitpid(scan, nullptr, WNOHANG) == 0) {
            if (!TemporaryFiles(dir_ + "/cats").empty()) {
                ::kill(scan, SIGKILL);
                killedWhileWriting = true;
                break;
            }
        }
        ::waitpid(scan, nullptr, 0);
        // The temporary file is gone, so the scan had put it in place before the kill. This
        // attempt does not count.
        if (killedWhileWriting && TemporaryFiles(dir_ + "/cats").empty())
            killedWhileWriting = false;
    }
    ASSERT_TRUE(killedWhileWriting);
    EXPECT_EQ(TemporaryFiles(dir_ + "/cats").size(), 1u);
    EXPECT_EQ(Slurp(dir_ + "/cats/T.rvc"), before);

    // One that a live process holds, here and in the directory of an export.
    ::mkdir((dir_ + "/out").c_str(), 0755);
    // A leftover that no process has locked, in a directory where just an export writes.
    std::ofstream(dir_ + "/out/.ravlin-Left0ver.tmp") << "JL";
    // The child writes a byte once it has the lock, and the parent waits for it. Without that, the
    // rescan could run first and rightly remove a file that is not locked yet.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd =
            ::open((dir_ + "/cats/.ravlin-L1veL1ve.tmp").c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
        // The lock is what tells a file in use from a leftover. It goes with the process that
        // holds it, so a killed run leaves its file unlocked.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ::fcntl(fd, F_OFD_SETLK, &lock);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const Result rescan = Run({"rescan", "T"});
    const Result exported = Run({"export", "T", "-o", "../out/T.txt"});
    // Listed while the holder is still alive, since the file counts as in use just that long.
    const std::vector<std::string> left = TemporaryFiles(dir_ + "/cats");
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(rescan.status, 0) << rescan.err;
    EXPECT_EQ(exported.status, 0) << exported.err;
    // The file of the killed scan is gone and the locked one remains. The unlocked one in "out"
    // was removed by the export.
    EXPECT_EQ(left, std::vector<std::string>{".ravlin-L1veL1ve.tmp"});
    EXPECT_TRUE(TemporaryFiles(dir_ + "/out").empty());
}

// Two scans of one catalog at once: each writes its own temporary file, and
// the catalog is always one of them, whole.
TEST_F(CliTest, TwoScansOfOneCatalogAtOnceLeaveOneWholeCatalog) {
    for (int f = 0; f < 300; ++f) Tree("file-" + std::to_string(f), "x");
    // How the two scans overlap differs from run to run, so several rounds give a clash more
    // chances to show.
    for (int round = 0; round < 5; ++round) {
        const pid_t first = Spawn({"scan", "T", "../tree"}, dir_ + "/cats");
        const pid_t second = Spawn({"scan", "T", "../tree"}, dir_ + "/cats");
        int status1 = 0;
        int status2 = 0;
        ::waitpid(first, &status1, 0);
        ::waitpid(second, &status2, 0);
        // Neither scan may fail because of the other: the one that ends later simply replaces the
        // catalog of the first.
        EXPECT_TRUE(WIFEXITED(status1) && WEXITSTATUS(status1) == 0);
        EXPECT_TRUE(WIFEXITED(status2) && WEXITSTATUS(status2) == 0);
        const Result ls = Run({"ls", "T"});
        EXPECT_EQ(ls.status, 0) << ls.err;
        // A look at one of the 300 files, after ls has read the catalog without an error, shows
        // that it is not cut short or mixed from both.
        EXPECT_THAT(ls.out, HasSubstr("file-299"));
        EXPECT_TRUE(TemporaryFiles(dir_ + "/cats").empty());
    }
}

}  // namespace
