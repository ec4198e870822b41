// dupes and diff end to end: small trees scanned into catalogs by the real
// binary, then compared.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/tests/cli_test_util.h"
#include "text/tests/temp_dir.h"

namespace {

using ::testing::HasSubstr;

using Result = ravlin::test::RunResult;

// Both times are noon UTC: 1704456000 is the midnight 1704412800 plus 43200 seconds. They stay
// well away from the change of day, where a small shift would alter the printed date.
constexpr time_t kJan5 = 1704456000;  // 2024-01-05
constexpr time_t kMar1 = 1709294400;  // 2024-03-01

// Each test builds trees with Put, turns them into catalogs with Scan and then looks at what Run
// returns. The catalogs lie in cats, beside the scanned trees and not inside them, so writing a
// catalog does not alter a tree.
class DupesDiffTest : public ::testing::Test {
  protected:
    // The directory must exist before the first Run: the child starts in it, and a failed chdir
    // would end it with status 99 before ravlin ran.
    void SetUp() override {
        dir_ = temp_.Path();
        ::mkdir((dir_ + "/cats").c_str(), 0755);
    }

    // The configuration, home and catalog directories all point into the temporary directory, so
    // the user's own settings play no part. The fixed locale and time zone keep messages and dates
    // the same on any machine.
    Result Run(std::vector<std::string> args) {
        return ravlin::test::RunRavlin({std::move(args),
                                        dir_ + "/cats",
                                        {{"XDG_CONFIG_HOME", dir_ + "/config"},
                                         {"HOME", dir_},
                                         {"RAVLIN_DIR", dir_ + "/cats"},
                                         {"LC_ALL", "C"},
                                         {"TZ", "UTC"}},
                                        {}});
    }

    // A file (or, ending in "/", a directory) below dir_, with its parents.
    void Put(const std::string& path, const std::string& content = "", time_t mtime = kJan5) {
        const std::string full = dir_ + "/" + path;
        // The search starts behind dir_ and its slash. For "a/docs/r.txt" it makes dir_/a, then
        // dir_/a/docs; with a slash at the end, the last round makes the directory itself. A mkdir
        // that fails because the parent is already there is expected and passed over.
        for (std::size_t at = full.find('/', dir_.size() + 1); at != std::string::npos;
             at = full.find('/', at + 1))
            ::mkdir(full.substr(0, at).c_str(), 0755);
        if (path.back() == '/') return;
        std::ofstream(full, std::ios::binary) << content;
        // The time is set after the temporary stream has been closed at the end of its statement,
        // since a later write would put the current time back.
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ::utimensat(AT_FDCWD, full.c_str(), times, 0);
    }
    void Scan(const std::string& name, const std::string& root) {
        // root is relative to dir_. A failed ASSERT leaves this helper alone, not the test that
        // called it, so the checks that follow still run and may fail too.
        const Result scan = Run({"scan", name, dir_ + "/" + root});
        ASSERT_EQ(scan.status, 0) << scan.err;
    }

    ravlin::test::TempDir temp_;
    std::string dir_;
};

TEST_F(DupesDiffTest, DupesGroupsForEachMatchAndWholeDirectories) {
    Put("a/photos/IMG_0001.JPG", "aaaa");
    Put("a/photos/unique.txt", "u");
    Put("a/docs/report.txt", "1234567");
    Put("a/docs/copy/a.txt", "xy");
    Put("a/docs/copy/b.txt", "xyz");
    Put("a/Dup.dat", "dupdup");
    Put("a/inner/Dup.dat", "dupdup");
    Put("b/pics/img_0001.jpg", "aaaa");          // the same name in another case
    Put("b/pics/IMG_0002.JPG", "aaaa");          // the same size, another name
    Put("b/other/IMG_0001.JPG", "aaaa", kMar1);  // the same name and size, another date
    Put("b/backup/copy/a.txt", "xy");
    Put("b/backup/copy/b.txt", "xyz");
    Scan("A", "a");
    Scan("B", "b");
    const std::string a = "A\t" + dir_ + "/a/";
    const std::string b = "B\t" + dir_ + "/b/";
    // A line holds catalog, path, size and date, parted by tabs, and an empty line ends each
    // group. Both copies may lie in one catalog, as here.
    const std::string dup = a + "Dup.dat\t6\t2024-01-05\n" + a + "inner/Dup.dat\t6\t2024-01-05\n\n";
    // A directory's path ends in a slash, its size is the sum of its files (2 + 3 = 5) and its
    // date is left empty. The files a.txt and b.txt get no groups of their own, because the
    // directory group already covers them.
    const std::string copy = a + "docs/copy/\t5\t\n" + b + "backup/copy/\t5\t\n\n";
    const std::string img =
        a + "photos/IMG_0001.JPG\t4\t2024-01-05\n" + b + "pics/img_0001.jpg\t4\t2024-01-05\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Groups come in order of the bytes their extra copies take. By name, size and date, Dup.dat
    // has 6, copy/ has 5 and the image 4. Without the date the image has three copies, 4 * 2 = 8,
    // and moves to the front; by size alone IMG_0002.JPG joins it, making 4 * 3 = 12.
    const Case cases[] = {
        {{"dupes"}, dup + copy + img + "\n"},
        {{"dupes", "--by", "name+size+date"}, dup + copy + img + "\n"},
        {{"dupes", "--by", "name+size"},
         a + "photos/IMG_0001.JPG\t4\t2024-01-05\n" + b + "other/IMG_0001.JPG\t4\t2024-03-01\n" +
             b + "pics/img_0001.jpg\t4\t2024-01-05\n\n" + dup + copy},
        {{"dupes", "--by", "size"},
         a + "photos/IMG_0001.JPG\t4\t2024-01-05\n" + b + "other/IMG_0001.JPG\t4\t2024-03-01\n" +
             b + "pics/img_0001.jpg\t4\t2024-01-05\n" + b + "pics/IMG_0002.JPG\t4\t2024-01-05\n\n" +
             dup + copy},
        // Within one catalog.
        {{"dupes", "--only", "A"}, dup},
        {{"dupes", "--only", "B", "--only", "a"}, dup + copy + img + "\n"},
    };
    // The row with "--only B --only a" expects the same text as the plain run: catalog names are
    // taken in either case, and the order of the options does not change the order of the copies.
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 0) << c.args.back() << r.err;
        EXPECT_EQ(r.out, c.out) << c.args.back();
    }

    // One group per JSON line, largest first, each copy a find --json record.
    const Result json = Run({"dupes", "--json"});
    ASSERT_EQ(json.status, 0);
    std::istringstream lines(json.out);
    std::vector<nlohmann::json> groups;
    for (std::string line; std::getline(lines, line);)
        groups.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0]["type"], "file");
    // Two copies of 6 bytes: one is kept, so 6 * (2 - 1) bytes are extra.
    EXPECT_EQ(groups[0]["extra_bytes"], 6);
    EXPECT_EQ(groups[1]["type"], "dir");
    EXPECT_EQ(groups[1]["copies"], 2);
    EXPECT_EQ(groups[1]["size"], 5);
    // The whole record is compared, so a field added to or dropped from it fails here. The date
    // that is an empty column in the text is null in JSON.
    EXPECT_EQ(groups[1]["entries"][1], (nlohmann::json{{"catalog", "B"},
                                                       {"path", dir_ + "/b/backup/copy/"},
                                                       {"name", "copy"},
                                                       {"type", "dir"},
                                                       {"size", 5},
                                                       {"date", nullptr}}));
    EXPECT_EQ(groups[2]["entries"][1]["name"], "img_0001.jpg");
    EXPECT_EQ(groups[2]["entries"][1]["date"], "2024-01-05");

    // Nothing big enough: exit status 1. Wrong use: 2.
    const Result none = Run({"dupes", "--at-least", "1k"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    // A bare 6 finds nothing although Dup.dat has 6 bytes, so a number without a suffix is not a
    // count of bytes. With 0.006k the 6-byte group stays and the 5-byte directory falls out.
    EXPECT_EQ(Run({"dupes", "--at-least", "6", "--by", "size"}).status, 1);
    EXPECT_EQ(Run({"dupes", "--at-least", "0.006k"}).out, dup);
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{"dupes", "--by", "name"},
                                                  {"dupes", "--at-least", "x"},
                                                  {"dupes", "--only", "C"}}) {
        const Result r = Run(wrong);
        EXPECT_EQ(r.status, 2) << wrong.back();
        EXPECT_THAT(r.err, HasSubstr("ravlin")) << wrong.back();
    }
}

// The names in A and B differ in the case of Cyrillic letters, so folding ASCII letters alone
// would leave B's file without a partner.
TEST_F(DupesDiffTest, AWholeCatalogCopiedIsOneDirectoryGroupAndNamesFoldBeyondAscii) {
    Put("a/Привет.txt", "abc");
    Put("a/x/y/z.bin", "12345");
    Put("b/ПРИВЕТ.TXT", "abc");
    Put("c/Привет.txt", "abc");
    Put("c/x/y/z.bin", "12345");
    Put("c/x/y/empty/");
    Put("d/empty/");  // directories without files are duplicates of nothing
    Scan("A", "a");
    Scan("B", "b");
    Scan("C", "c");
    Scan("D", "d");
    // The roots hold 3 + 5 = 8 bytes and come first; the text file has three copies, 3 * 2 = 6
    // extra bytes, and comes second. z.bin gets no group because both its copies lie inside the
    // matching roots, whereas the text file has a copy in B, outside them.
    const Result r = Run({"dupes"});
    ASSERT_EQ(r.status, 0) << r.err;
    // C's empty directory counts neither for nor against: A and C hold the
    // same files, so their roots are one group; B's file groups with the
    // copies inside them.
    EXPECT_EQ(r.out, "A\t" + dir_ + "/a/\t8\t\nC\t" + dir_ + "/c/\t8\t\n\n" + "A\t" + dir_ +
                         "/a/Привет.txt\t3\t2024-01-05\nB\t" + dir_ +
                         "/b/ПРИВЕТ.TXT\t3\t2024-01-05\nC\t" + dir_ +
                         "/c/Привет.txt\t3\t2024-01-05\n\n");
    // D holds nothing but an empty directory, which gives no group and therefore status 1.
    EXPECT_EQ(Run({"dupes", "--only", "D"}).status, 1);
}

TEST_F(DupesDiffTest, DiffByRelativePathAddedRemovedChangedAndMoved) {
    // What is equal on both sides must not show in the output. moveto stands in both trees so that
    // the file put there later is reported by itself and not as part of a new directory.
    for (const char* root : {"old", "new"}) {
        const std::string r = root;
        Put(r + "/keep/a.txt", "same");
        Put(r + "/keep/deep/b.txt", "same too");
        Put(r + "/moveto/");
    }
    Put("old/change.txt", "12");
    Put("new/change.txt", "1234");
    // Same size, another date: the date alone is enough to count as a change.
    Put("old/touched.txt", "t");
    Put("new/touched.txt", "t", kMar1);
    Put("old/gone.txt", "g");
    Put("new/new.txt", "n");
    // gonedir is missing as a whole from the new tree, so it becomes one row with the size of
    // everything below it, 3 + 2 = 5, and not a row for each file.
    Put("old/gonedir/f1", "abc");
    Put("old/gonedir/sub/f2", "de");
    Put("new/newdir/f", "xyz");
    Put("old/movefrom/m.txt", "move");
    // The emptied directory is kept, so the move shows as one removed file and one added file.
    Put("new/movefrom/");
    Put("new/moveto/m.txt", "move");
    Scan("OLD", "old");
    Scan("NEW", "new");
    const Result diff = Run({"diff", "OLD", "NEW"});
    EXPECT_EQ(diff.status, 1) << diff.err;
    // A directory's own files come before its subdirectories, hence touched.txt before gonedir/. A
    // changed row gives the new size and date first, then the old ones. In the totals a whole
    // directory counts once: new.txt, moveto/m.txt and newdir/ make the 3 added.
    EXPECT_EQ(diff.out,
              "changed\tchange.txt\t4\t2024-01-05\t2\t2024-01-05\n"
              "removed\tgone.txt\t1\t2024-01-05\n"
              "added\tnew.txt\t1\t2024-01-05\n"
              "changed\ttouched.txt\t1\t2024-03-01\t1\t2024-01-05\n"
              "removed\tgonedir/\t5\t\n"
              "removed\tmovefrom/m.txt\t4\t2024-01-05\n"
              "added\tmoveto/m.txt\t4\t2024-01-05\n"
              "added\tnewdir/\t3\t\n"
              "3 added, 3 removed, 2 changed\n");
    // The other way round, everything turns about.
    const Result back = Run({"diff", "NEW", "OLD"});
    EXPECT_EQ(back.status, 1);
    EXPECT_THAT(back.out, HasSubstr("added\tgonedir/\t5\t\n"));
    EXPECT_THAT(back.out, HasSubstr("changed\tchange.txt\t2\t2024-01-05\t4\t2024-01-05\n"));

    const Result json = Run({"diff", "OLD", "NEW", "--json"});
    EXPECT_EQ(json.status, 1);
    std::istringstream lines(json.out);
    std::vector<nlohmann::json> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
    // Eight rows for the differences and one last row with the totals.
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0], (nlohmann::json{{"change", "changed"},
                                       {"catalog", "NEW"},
                                       {"path", "change.txt"},
                                       {"name", "change.txt"},
                                       {"type", "file"},
                                       {"size", 4},
                                       {"date", "2024-01-05"},
                                       {"old_size", 2},
                                       {"old_date", "2024-01-05"}}));
    // A removed entry names the old catalog, the one that holds it, while the changed entry in the
    // first row names the new one and carries the old values in fields of their own.
    EXPECT_EQ(rows[4]["catalog"], "OLD");
    EXPECT_EQ(rows[4]["type"], "dir");
    EXPECT_EQ(rows[4]["path"], "gonedir/");
    EXPECT_EQ(rows[8], (nlohmann::json{{"added", 3}, {"removed", 3}, {"changed", 2}}));
}

TEST_F(DupesDiffTest, DiffOfADamagedCatalogIsAnErrorNamingTheFileOnce) {
    Put("t/a", "x");
    Scan("GOOD", "t");
    std::ofstream(dir_ + "/cats/BAD.rvc", std::ios::binary) << "JL\x1a\0\0\0\0\x40";
    // The damaged catalog is tried on either side and in both output forms. Standard output must
    // stay empty, so that no part of a comparison is taken for a result.
    for (const auto& args : {std::vector<std::string>{"diff", "GOOD", "BAD"},
                             std::vector<std::string>{"diff", "BAD", "GOOD", "--json"}}) {
        const Result diff = Run(args);
        EXPECT_EQ(diff.status, 2);
        EXPECT_EQ(diff.out, "");
        EXPECT_THAT(diff.err, HasSubstr("ravlin diff: cannot read BAD.rvc: damaged file"));
        EXPECT_THAT(diff.err, ::testing::Not(HasSubstr("BAD.rvc: BAD.rvc")));
    }
}

TEST_F(DupesDiffTest, RescanWithDiffComparesTheReplacedCatalogWithTheNewOne) {
    Put("t/a.txt", "a");
    Put("t/d/b.txt", "bb");
    Scan("T", "t");
    // Put gives the file the same date as before, so the size alone, 1 and then 3, makes it a
    // changed row.
    Put("t/a.txt", "aaa");
    Put("t/new.txt", "n");
    ASSERT_EQ(std::system(("rm -r " + dir_ + "/t/d").c_str()), 0);
    const Result changed = Run({"rescan", "T", "--diff"});
    EXPECT_EQ(changed.status, 1) << changed.err;
    // The root is the one directory left, with a.txt and new.txt in it.
    EXPECT_THAT(changed.out, HasSubstr("T.rvc: 1 directories, 2 files"));
    EXPECT_THAT(changed.out, HasSubstr("changed\ta.txt\t3\t2024-01-05\t1\t2024-01-05\n"
                                       "added\tnew.txt\t1\t2024-01-05\n"
                                       "removed\td/\t2\t\n"
                                       "1 added, 1 removed, 1 changed\n"));
    // Nothing was touched since the last run, so equality here shows that the first rescan did
    // store its new catalog besides printing the differences.
    const Result same = Run({"rescan", "T", "--diff"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_THAT(same.out, HasSubstr("0 added, 0 removed, 0 changed\n"));
}

TEST_F(DupesDiffTest, TwoScansOfOneTreeUnderDifferentRootsAreEqual) {
    Put("one/x/a.txt", "a");
    Put("one/x/y/b.txt", "bb");
    Put("one/c.txt", "ccc");
    Scan("FIRST", "one");
    // cp -a keeps the modification times; a plain copy would give the files new dates and make
    // them all count as changed.
    ASSERT_EQ(std::system(("cp -a " + dir_ + "/one " + dir_ + "/two").c_str()), 0);
    Scan("SECOND", "two");
    const Result same = Run({"diff", "FIRST", "SECOND"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "0 added, 0 removed, 0 changed\n");
    EXPECT_EQ(Run({"diff", "FIRST", "FIRST", "--json"}).out,
              "{\"added\":0,\"removed\":0,\"changed\":0}\n");

    const Result missing = Run({"diff", "FIRST", "NOPE"});
    // Status 2 keeps a comparison that could not be made apart from status 1, which means that
    // differences were found.
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, HasSubstr("no catalog named 'NOPE'"));
    std::ofstream(dir_ + "/cats/BAD.rvc") << "not a catalog";
    const Result bad = Run({"diff", "BAD", "FIRST"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_THAT(bad.err, HasSubstr("BAD.rvc"));
}

}  // namespace
