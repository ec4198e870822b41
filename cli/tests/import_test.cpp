// ravlin import and export --format ncdu end to end: the real binary, its
// messages, exit statuses and what it leaves in the catalog directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/tests/cli_test_util.h"
#include "text/tests/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each test starts with an empty catalog directory and a tree of two directories (tree and sub)
// and two files with 5 + 0 bytes, the numbers that the import's message repeats.
class ImportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = temp_.Path();
        std::filesystem::create_directories(dir_ + "/cats");
        std::filesystem::create_directories(dir_ + "/tree/sub");
        ravlin::test::WriteWholeFile(dir_ + "/tree/sub/a.txt", "hello");
        ravlin::test::WriteWholeFile(dir_ + "/tree/b", "");
    }

    // Runs ravlin in dir_ with the catalogs in dir_/cats; standard input
    // comes from the file input (or /dev/null).
    ravlin::test::RunResult Run(std::vector<std::string> args, const std::string& input = "") {
        ravlin::test::Launch launch;
        launch.args = std::move(args);
        launch.cwd = dir_;
        launch.environment = {{"RAVLIN_DIR", dir_ + "/cats"},
                              {"XDG_CONFIG_HOME", dir_ + "/config"},
                              {"LC_ALL", "C"},
                              {"TZ", "UTC"}};
        // StartRavlin puts the binary and its arguments behind the wrapper, so the shell sees them
        // as $0 and $@. exec puts ravlin in the shell's place, which makes the status read back
        // ravlin's own. input becomes part of the script's text, so it must be a path without
        // spaces or characters special to the shell.
        if (!input.empty()) launch.wrapper = {"/bin/sh", "-c", "exec \"$0\" \"$@\" <" + input};
        return ravlin::test::RunRavlin(launch);
    }
    std::vector<std::string> Catalogs() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_ + "/cats"))
            names.push_back(e.path().filename().string());
        // A directory is iterated in no fixed order, so the names are sorted before tests compare
        // them.
        std::sort(names.begin(), names.end());
        return names;
    }
    static bool HaveNcdu() { return std::system("command -v ncdu >/dev/null 2>&1") == 0; }

    ravlin::test::TempDir temp_;
    std::string dir_;
};

TEST_F(ImportTest, ADamagedExportIsNamedWithTheByteAndWritesNothing) {
    ravlin::test::WriteWholeFile(dir_ + "/bad.json",
                                 "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"a/b\"}]]");
    ravlin::test::RunResult r = Run({"import", "bad", "bad.json"});
    EXPECT_EQ(r.status, 2);
    // The byte is counted from 0: the first object ends at 21, the comma is 22, the second object
    // starts at 23 and its key and colon fill 24 to 30. Byte 31 is the quote that opens "a/b".
    EXPECT_THAT(r.err, HasSubstr("ravlin: bad.json: at byte 31: a name with '/' in it; "
                                 "nothing was written"));
    // Catalogs returns whatever lies in the directory, so a temporary file left behind would fail
    // this as well.
    EXPECT_EQ(Catalogs(), std::vector<std::string>{});

    // The same bytes through standard input must fail at the same place, with the source named in
    // words because there is no file name.
    r = Run({"import", "bad", "-"}, dir_ + "/bad.json");
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("standard input: at byte 31: "));

    r = Run({"import", "bad", "missing.json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("cannot read missing.json: No such file"));
    EXPECT_EQ(Catalogs(), std::vector<std::string>{});
}

TEST_F(ImportTest, ImportFromStandardInputAndExportForNcduRoundTrip) {
    if (!HaveNcdu()) GTEST_SKIP() << "ncdu is not installed";
    // -0 keeps ncdu from drawing on the terminal, -o writes the export to a file and -e adds the
    // modification times, which the catalogs' dates need.
    ASSERT_EQ(std::system(("ncdu -0 -e -o " + dir_ + "/tree.json " + dir_ + "/tree").c_str()), 0);
    ravlin::test::RunResult r = Run({"import", "t", "-"}, dir_ + "/tree.json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "t.rvc: 2 directories, 2 files, 5 bytes from standard input\n");

    // An existing catalog is replaced only when asked to.
    r = Run({"import", "t", "tree.json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("t.rvc already exists; it was kept as it was (--force"));
    r = Run({"import", "t", "tree.json", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;

    r = Run({"export", "t", "--format", "ncdu", "-o", "out.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string exported = ravlin::test::ReadWholeFile(dir_ + "/out.json");
    EXPECT_THAT(exported, StartsWith("[1,2,{\"progname\":\"ravlin\",\"timestamp\":"));
    // A directory is an array whose first element describes the directory itself. The root carries
    // its full path there, while sub has its bare name. The asize of 5 is the length of "hello".
    EXPECT_THAT(exported, HasSubstr("\n[{\"name\":\"" + dir_ + "/tree\"}"));
    EXPECT_THAT(exported, HasSubstr("\n[{\"name\":\"sub\"},\n{\"name\":\"a.txt\",\"asize\":5,"));
    // ncdu reads ravlin's export and writes its own from it, so the catalog made next has gone
    // through both programs' readers and writers.
    ASSERT_EQ(
        std::system(("ncdu -0 -e -f " + dir_ + "/out.json -o " + dir_ + "/again.json").c_str()), 0);
    r = Run({"import", "again", "again.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The same listing but for the title.
    const ravlin::test::RunResult a = Run({"export", "t"});
    const ravlin::test::RunResult b = Run({"export", "again"});
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.out.substr(a.out.find('\n')), b.out.substr(b.out.find('\n')));
    EXPECT_EQ(Run({"ls", "again", "sub"}).out, Run({"ls", "t", "sub"}).out);
}

TEST_F(ImportTest, NamesWithControlBytesAndNoUtf8ReachNcduAndComeBack) {
    if (!HaveNcdu()) GTEST_SKIP() << "ncdu is not installed";
    // The names cover what a JSON string finds hard: control bytes, bytes that cannot occur in
    // UTF-8, a line break, and the quote and backslash that need escaping.
    for (const char* name : {"ctl\x01\x7f", "bad\xff\xfe", "new\nline", "q\"\\uote"})
        ravlin::test::WriteWholeFile(dir_ + "/tree/" + name, "x");
    ravlin::test::RunResult r = Run({"scan", "t", "tree"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"export", "t", "--format", "ncdu", "-o", "out.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(ravlin::test::ReadWholeFile(dir_ + "/out.json"), HasSubstr("ctl\\u0001\\u007f"));
    // std::system returns just a status, so ncdu's messages go to a file that can be shown if the
    // step fails.
    ASSERT_EQ(std::system(("ncdu -0 -e -f " + dir_ + "/out.json -o " + dir_ + "/again.json 2>" +
                           dir_ + "/ncdu.err")
                              .c_str()),
              0)
        << ravlin::test::ReadWholeFile(dir_ + "/ncdu.err");
    r = Run({"import", "again", "again.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Status 0 means no difference in names, sizes or dates, which a look at the listing alone
    // might miss.
    EXPECT_EQ(Run({"diff", "t", "again"}).status, 0);
    EXPECT_EQ(Run({"ls", "again"}).out, Run({"ls", "t"}).out);
}

// Two imports of one name at once: the one that ends last does not take
// the place of the other's catalog unless --force says so.
TEST_F(ImportTest, AnImportWithoutForceNeverReplacesACatalogWrittenWhileItRan) {
    // The root names tell the two apart: /first belongs to the import that writes first and must
    // win, /late to the one held back.
    ravlin::test::WriteWholeFile(dir_ + "/small.json", "[1,0,{},[{\"name\":\"/first\"}]]");
    ravlin::test::WriteWholeFile(dir_ + "/late.json", "[1,0,{},[{\"name\":\"/late\"}]]");
    // The first import reads its export from a pipe that gives it only once
    // the second has written the catalog (the first found the name free
    // before, or finds it taken: either way it must keep the second's).
    ravlin::test::Launch launch;
    launch.cwd = dir_;
    launch.environment = {{"RAVLIN_DIR", dir_ + "/cats"}, {"XDG_CONFIG_HOME", dir_ + "/config"}};
    // The loop waits for same.rvc for at most 400 * 0.05 = 20 seconds, so a failed second import
    // cannot hang the test. $! is the last process of the background pipeline, the held-back
    // ravlin, and echo prints the status that wait returns for it. If the other import fails, exit
    // 8 leaves the output empty and the check fails.
    launch.wrapper = {"/bin/sh", "-c",
                      "(n=0; while [ ! -e cats/same.rvc ] && [ $n -lt 400 ]; do\n"
                      "   sleep 0.05; n=$((n+1)); done; cat late.json) |\n"
                      "  \"$0\" import same - 2>first.err & first=$!\n"
                      "\"$0\" import same small.json >/dev/null || exit 8\n"
                      "wait $first; echo $?"};
    const ravlin::test::RunResult r = ravlin::test::RunRavlin(launch);
    EXPECT_EQ(r.out, "2\n") << r.err << ravlin::test::ReadWholeFile(dir_ + "/first.err");
    EXPECT_THAT(ravlin::test::ReadWholeFile(dir_ + "/first.err"), HasSubstr("same.rvc"));
    EXPECT_THAT(Run({"ls", "same"}).out, StartsWith("/first/"));
    // The refused import leaves nothing of its own beside the catalog that was kept.
    EXPECT_EQ(Catalogs(), (std::vector<std::string>{"ravlin.dat", "same.rvc"}));
}

}  // namespace
