// Importing ncdu's export: what the reader hands on, what it refuses and
// where, and the catalog an import writes, compared column by column with
// a scan of the same tree.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "catalog/catalog.h"
#include "catalog/ncdu_export.h"
#include "scan/catalog_writer.h"
#include "scan/ncdu_import.h"
#include "scan/ncdu_reader.h"
#include "scan/tests/catalog_columns.h"
#include "text/tests/temp_dir.h"

namespace ravlin {
namespace {

using ::testing::HasSubstr;

// The events as one line each: "R name", "D name", "F name size [mtime]", "E".
class Trace : public NcduHandler {
  public:
    // Only File lines carry a size, so the 4096 given for "/srv" in the first test does not show
    // in its R line.
    void Root(const NcduEntry& e) override { Line("R", e, false); }
    void Directory(const NcduEntry& e) override { Line("D", e, false); }
    void File(const NcduEntry& e) override { Line("F", e, true); }
    // Closes the innermost open R or D. The root gets its own E as well, so a complete trace ends
    // in one.
    void EndDirectory() override { text += "E\n"; }
    std::string text;

  private:
    // The date is written only when hasDate is set, so an entry without "mtime" differs from one
    // dated 0. The name goes in byte for byte: one that holds a newline spreads over two lines of
    // the trace.
    void Line(const char* kind, const NcduEntry& e, bool file) {
        text += std::string(kind) + " " + std::string(e.name);
        if (file) text += " " + std::to_string(e.size);
        if (e.hasDate) text += " @" + std::to_string(e.mtime);
        text += "\n";
    }
};

// Runs the reader over bytes in memory and returns the trace of its calls. An NcduError passes
// straight through to the caller; the trace is then lost and *compressed stays as it was.
std::string Read(const std::string& bytes, bool* compressed = nullptr) {
    MemorySource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    Trace trace;
    const bool gzip = ReadNcduExport(source, trace);
    if (compressed != nullptr) *compressed = gzip;
    return trace.text;
}

// Packs the bytes into one complete gzip member with a single deflate call. Members can be joined
// by adding the strings, which the tests use for split streams.
std::string Gzip(const std::string& bytes) {
    z_stream z{};
    // 15 asks for the full 32 KiB window, and the added 16 makes zlib write a gzip header and
    // trailer instead of its own.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound is an upper limit for this stream's settings, so it has to come after
    // deflateInit2. With that much room one call with Z_FINISH reaches Z_STREAM_END.
    std::string out(deflateBound(&z, bytes.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts the unused part of the bound. Left in, its zero bytes would follow the member as if
    // they were more input.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The outer array is opened but not closed, and the text ends after a comma: whoever appends to it
// must add the root directory and the last ']'. It is 57 bytes long, which the offsets expected
// below build on.
const std::string kHead = "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1},\n";

TEST(NcduReaderTest, HandsOnTheTreeDepthFirstWithNamesAsExactBytes) {
    const std::string input =
        kHead +
        "[{\"name\":\"/srv\",\"asize\":4096,\"dev\":12,\"mtime\":5},\n"
        "[{\"name\":\"a\"},\n"
        "{\"name\":\"caf\\u00e9\",\"asize\":3,\"dsize\":4096,\"mtime\":1700000000},\n"
        "{\"name\":\"smile\\ud83d\\ude00\"},\n"
        "{\"name\":\"raw\xff\xfe\",\"asize\":1},\n"
        "{\"name\":\"q\\\"\\\\\\t\\n\\u001f\",\"hlnkc\":true,\"ino\":9,\"nlink\":2}],\n"
        "{\"name\":\"proc\",\"excluded\":\"otherfs\"},\n"
        "{\"name\":\"old\",\"mode\":16877,\"excluded\":\"pattern\"},\n"
        "{\"name\":\"skip\",\"excluded\":\"pattern\",\"x\":{\"a\":[1,-2.5e3,null,false,\"s\"]}},\n"
        "{\"name\":\"lnk\",\"asize\":2,\"notreg\":true,\"mtime\":-3}],\n"
        "{\"added\":[1,2]}]\n";
    const std::string expected =
        "R /srv @5\n"
        "D a\n"
        "F caf\xc3\xa9 3 @1700000000\n"
        "F smile\xf0\x9f\x98\x80 0\n"
        "F raw\xff\xfe 1\n"
        "F q\"\\\t\n\x1f 0\n"
        "E\n"
        "D proc\nE\n"
        "D old\nE\n"
        "F skip 0\n"
        "F lnk 2 @-3\n"
        "E\n";
    // Starts as the opposite of what is expected, so the check also shows that Read has set it.
    bool compressed = true;
    EXPECT_EQ(Read(input, &compressed), expected);
    EXPECT_FALSE(compressed);
    // gzip, also as two members one after the other.
    EXPECT_EQ(Read(Gzip(input), &compressed), expected);
    EXPECT_TRUE(compressed);
    // The cut after 100 bytes falls inside the root's "mtime" key (57 bytes of header, then 43 of
    // the root's line), so a token has to carry over from one member to the next.
    EXPECT_EQ(Read(Gzip(input.substr(0, 100)) + Gzip(input.substr(100))), expected);
}

// Each damaged or hostile export: the message and where it points (the
// offset of `at` in the input, or none to check).
struct Hostile {
    const char* what;
    // A std::string and not a char pointer, because one case holds a NUL byte in the middle.
    std::string input;
    // A part of the expected message, not the whole of it.
    const char* message;
    std::string at;
};

// Wraps entries into a whole export. Each entry brings its own leading comma, since the root's
// object stands before it; the two brackets close the root directory and the outer array.
std::string Tree(const std::string& entries) {
    return kHead + "[{\"name\":\"/r\"}" + entries + "]]";
}

TEST(NcduReaderTest, RefusesDamagedAndHostileExportsNamingTheByte) {
    // The root is one level and the loop adds kMaxNcduDepth more, one too many. Nothing is closed,
    // so the reader must refuse on the way down; otherwise the message would be about an early
    // end.
    const std::string deep = [] {
        std::string text = kHead + "[{\"name\":\"/r\"}";
        for (int k = 0; k < kMaxNcduDepth; ++k) text += ",[{\"name\":\"d\"}";
        return text;
    }();
    // The first five bytes of the header are "[1,2,", so the brackets become a value inside the
    // metadata object, which the reader skips over. Skipping has its own depth limit, apart from
    // that of directories.
    const std::string deepValue =
        kHead.substr(0, 5) + "{\"a\":" + std::string(kMaxSkippedDepth + 1, '[');
    // The two large sizes test separate limits: 18446744073709551616 is 2^64 and fits no 64-bit
    // number, while 4611686018427387904 is 2^62, which does fit and is refused for the catalog's
    // sake. The case with a NUL byte gives its length, 15, because a plain literal would end at
    // that byte.
    const std::vector<Hostile> cases = {
        {"empty", "", "ends early", ""},
        {"not an export", "hello", "expected '['", ""},
        {"truncated", Tree(",{\"name\":\"a\",\"asize\":1}").substr(0, kHead.size() + 30), "ends",
         ""},
        {"cut between entries", kHead + "[{\"name\":\"/r\"},{\"name\":\"a\"}",
         "the export ends early; expected ',' or ']'", ""},
        {"truncated in a text", kHead + "[{\"name\":\"/r", "ends inside a text", ""},
        {"unknown major version", "[2,0,{},[{\"name\":\"/r\"}]]", "format version 2", "2,0"},
        {"metadata not an object", "[1,0,[],[{\"name\":\"/r\"}]]", "metadata object", "[],"},
        {"name not a text", Tree(",{\"name\":5}"), "a text for \"name\"", "5}"},
        {"size a text", Tree(",{\"name\":\"a\",\"asize\":\"12\"}"), "whole number", "\"12\""},
        {"size a fraction", Tree(",{\"name\":\"a\",\"asize\":1.5}"), "not a whole number", "1.5"},
        {"size negative", Tree(",{\"name\":\"a\",\"asize\":-1}"), "negative size", "-1"},
        {"size beyond 64 bits", Tree(",{\"name\":\"a\",\"asize\":18446744073709551616}"),
         "beyond 64 bits", "18446"},
        {"size beyond a catalog", Tree(",{\"name\":\"a\",\"asize\":4611686018427387904}"),
         "beyond what a catalog holds", "46116"},
        {"date beyond 64 bits", Tree(",{\"name\":\"a\",\"mtime\":99999999999999999999}"),
         "beyond 64 bits", "99999"},
        {"entry without a name", Tree(",{\"asize\":1}"), "without a \"name\"", "}]]"},
        {"empty name", Tree(",{\"name\":\"\"}"), "an empty name", "\"\"}"},
        {"name with '/'", Tree(",{\"name\":\"a/b\"}"), "with '/'", "\"a/b\""},
        {"name with an escaped '/'", Tree(",{\"name\":\"a\\/b\"}"), "with '/'", "\"a\\/"},
        {"name '..'", Tree(",[{\"name\":\"..\"}]"), "the name '..'", "\"..\""},
        {"NUL byte in a name", Tree(std::string(",{\"name\":\"a\0b\"}", 15)), "NUL byte",
         std::string("\0", 1)},
        {"escaped NUL in a name", Tree(",{\"name\":\"a\\u0000b\"}"), "NUL byte", "\\u0000"},
        {"lone surrogate", Tree(",{\"name\":\"\\udc00\"}"), "lone low surrogate", "\\udc00"},
        {"surrogate without pair", Tree(",{\"name\":\"\\ud800x\"}"), "without its pair", "\\ud800"},
        {"unknown escape", Tree(",{\"name\":\"\\q\"}"), "unknown escape", "\\q"},
        {"text too long", Tree(",{\"name\":\"" + std::string(kMaxNcduText + 1, 'x') + "\"}"),
         "longer than 65536 bytes", "xxx"},
        {"directory without its object", Tree(",[[{\"name\":\"a\"}]]"), "an entry's object",
         "[{\"name\":\"a\"}]]]]"},
        {"entry neither object nor array", Tree(",5"), "a file's object or a directory's array",
         "5]]"},
        {"missing comma", Tree("{\"name\":\"a\"}"), "',' or ']' in a directory", "{\"name\":\"a"},
        {"nested deeper than any disk", deep, "nested deeper than 4096 levels", ""},
        {"skipped value nested too deep", deepValue, "nested deeper than 256 levels", ""},
        {"text after the end", Tree("") + " x", "more after the end", "x"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The trace is dropped: only the exception counts. ADD_FAILURE lets the remaining
            // cases run.
            Read(c.input);
            ADD_FAILURE() << "accepted";
        } catch (const NcduError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message));
            // Offset() is used below, so a missing one ends the test here.
            ASSERT_TRUE(error.HasOffset());
            if (!c.at.empty()) {
                // The first match after the header, where the cases put it.
                const std::size_t from = c.input.size() > kHead.size() ? 4 : 0;
                // For "size negative" the header takes 57 bytes, the root's object with its
                // bracket 14, and the entry up to its value 21, so the minus sign is expected at
                // byte 92.
                EXPECT_EQ(error.Offset(), c.input.find(c.at, from)) << error.what();
            }
            // The number in the message must be the one Offset() returns.
            EXPECT_THAT(error.what(), HasSubstr("at byte " + std::to_string(error.Offset())));
        }
    }
}

// A small file that inflates to far more than any export: the reading
// stops long before the data would fill memory or a disk.
TEST(NcduReaderTest, RefusesAGzipBomb) {
    // Members one after another read as one stream: a mebibyte of spaces
    // packed once and repeated makes 256 MiB from a few hundred kilobytes.
    const std::string spaces = Gzip(std::string(1 << 20, ' '));
    // Header, spaces and closing brackets together form a valid export, since blanks may stand
    // between tokens. Only the amount of data can be the reason to refuse it.
    std::string packed = Gzip(kHead + "[{\"name\":\"/r\"}");
    for (int k = 0; k < 256; ++k) packed += spaces;
    packed += Gzip("]]");
    // Below 1 MiB packed against 256 MiB of spaces is a ratio above 256, well past the limit of
    // 100 that the message names.
    ASSERT_LT(packed.size(), 1u << 20);
    try {
        Read(packed);
        ADD_FAILURE() << "256 MiB from " << packed.size() << " bytes were read";
    } catch (const NcduError& error) {
        EXPECT_THAT(error.what(), HasSubstr("inflates more than 100 times"));
    }
}

TEST(NcduReaderTest, RefusesDamagedGzip) {
    const std::string packed = Gzip(Tree(",{\"name\":\"a\",\"asize\":1}"));
    std::string flipped = packed;
    // Exclusive or with a value other than zero always changes the byte, whatever it was.
    flipped[packed.size() / 2] = static_cast<char>(flipped[packed.size() / 2] ^ 0x55);
    // A gzip member ends in eight bytes of checksum and length. Cutting six leaves the compressed
    // data whole, so the reader has to notice the short trailer. The third input is just the two
    // bytes that mark a gzip file.
    for (const auto& [input, message] :
         {std::pair{packed.substr(0, packed.size() - 6), "the gzip data ends early"},
          std::pair{flipped, "the gzip data is damaged"},
          std::pair{std::string("\x1f\x8b"), "the gzip data ends early"}}) {
        try {
            Read(input);
            ADD_FAILURE() << message;
        } catch (const NcduError& error) {
            EXPECT_THAT(error.what(), HasSubstr(message));
            // Faults of the packing are placed in the packed file, because there may be no
            // decompressed byte to point at.
            EXPECT_THAT(error.what(), HasSubstr("of the compressed file"));
        }
    }
    // A fault inside a sound gzip stream is placed in the decompressed bytes.
    try {
        Read(Gzip(Tree(",{\"name\":\"a/b\"}")));
        ADD_FAILURE() << "accepted";
    } catch (const NcduError& error) {
        // The expected place is looked up in the unpacked text: 57 + 14 + 9 gives byte 80, the
        // opening quote of the name.
        EXPECT_EQ(error.Offset(), Tree(",{\"name\":\"a/b\"}").find("\"a/b"));
        EXPECT_THAT(error.what(), HasSubstr("(counting the decompressed bytes)"));
    }
}

class NcduImportTest : public ::testing::Test {
  protected:
    // The time zone is fixed so that local write times mean the same on every machine; tzset makes
    // the C library take up the new TZ.
    void SetUp() override {
        dir_ = temp_.Path();
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    // TZ belongs to the whole process, so it is removed again before other tests run.
    void TearDown() override {
        ::unsetenv("TZ");
        ::tzset();
    }
    static bool HaveNcdu() { return std::system("command -v ncdu >/dev/null 2>&1") == 0; }

    // Imports bytes into dir_/name.rvc.
    bool Import(const std::string& name, const std::string& bytes) {
        MemorySource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        View info;
        return ImportNcduToCatalog(name + ".rvc", source, nullptr, nullptr, &info, dir_);
    }
    // Lists everything in the directory, so a leftover temporary file shows up as well as a
    // catalog. Sorted, because directory iteration has no fixed order.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Everything of the catalog but its volume facts, which an import does
    // not know: the structure, every "dirs" column and every file column.
    static test::FileColumns WithoutInfo(test::FileColumns columns) {
        // Relies on ColumnsOf placing the volume facts last, as two columns and one row count. If
        // that order changes, this would cut tree columns instead. The argument is a copy, so the
        // caller's columns stay whole.
        columns.columns.resize(columns.columns.size() - 2);
        columns.rowCounts.pop_back();
        return columns;
    }
    void ExpectSameTree(const std::string& a, const std::string& b) {
        const test::FileColumns x = WithoutInfo(test::ColumnsOf(dir_ + "/" + a));
        const test::FileColumns y = WithoutInfo(test::ColumnsOf(dir_ + "/" + b));
        EXPECT_EQ(x.structure, y.structure);
        EXPECT_EQ(x.rowCounts, y.rowCounts);
        // Must hold before the loop, which indexes both lists by the same c.
        ASSERT_EQ(x.columns.size(), y.columns.size());
        for (std::size_t c = 0; c < x.columns.size(); ++c)
            EXPECT_EQ(x.columns[c], y.columns[c]) << "column " << c;
    }
    test::TempDir temp_;
    std::string dir_;
};

// A tree with what orders and sizes catalogs: names equal but for letter
// case (files and directories), a name that is not UTF-8, quotes, a control
// character, a symbolic link, an empty directory, a sparse file of 3 GiB,
// dates before 1980 and across the change to summer time.
void MakeTree(const std::string& root) {
    namespace fs = std::filesystem;
    fs::create_directories(root + "/Docs/sub");
    fs::create_directories(root + "/docs");
    fs::create_directories(root + "/empty");
    fs::create_directories(root + "/b/c/d");
    test::WriteWholeFile(root + "/README", "12345");
    test::WriteWholeFile(root + "/readme", "1");
    test::WriteWholeFile(root + "/Readme", "123");
    test::WriteWholeFile(root + "/Docs/x\xff.txt", "x");
    test::WriteWholeFile(root + "/Docs/new\nline", "");
    test::WriteWholeFile(root + "/Docs/q\"uo\\te", "q");
    test::WriteWholeFile(root + "/docs/z", "zz");
    test::WriteWholeFile(root + "/b/c/d/deep", "deep");
    const int fd = ::open((root + "/b/big").c_str(), O_WRONLY | O_CREAT, 0644);
    // 3 << 30 is 3221225472, more than a signed 32-bit number holds, hence the int64_t. Growing
    // the file by ftruncate writes no data. A failed open gives -1 and is caught here too.
    ASSERT_EQ(::ftruncate(fd, int64_t{3} << 30), 0);
    ::close(fd);
    ASSERT_EQ(::symlink("README", (root + "/link").c_str()), 0);
    // Dates are set after all the writing, which would move them again.
    test::SetLocalWriteTime(root + "/README", 1979, 12, 31, 23, 0, 0);
    // In Berlin this time does not exist: on that night the clocks went from 2:00 to 3:00.
    test::SetLocalWriteTime(root + "/readme", 2024, 3, 31, 2, 30, 0);
    test::SetLocalWriteTime(root + "/Readme", 2107, 12, 31, 23, 59, 58);
    test::SetLocalWriteTime(root + "/docs/z", 1980, 1, 1, 0, 0, 0);
}

TEST_F(NcduImportTest, AnImportOfNcdusExportIsTheCatalogAScanWrites) {
    if (!HaveNcdu()) GTEST_SKIP() << "ncdu is not installed";
    // The tree has a directory of its own, so the catalogs and exports written beside it are not
    // scanned with it.
    const std::string root = dir_ + "/tree";
    MakeTree(root);
    ScanOptions options;
    View info;
    ASSERT_TRUE(ScanToCatalog("scan.rvc", root, nullptr, options, &info, dir_));
    const std::string exported = dir_ + "/tree.json";
    // -o exports instead of browsing, -x stays on one file system, and -e adds the extended facts,
    // among them the dates that the comparison needs.
    ASSERT_EQ(std::system(("ncdu -0 -e -x -o " + exported + " " + root + " 2>/dev/null").c_str()),
              0);
    ASSERT_TRUE(Import("import", test::ReadWholeFile(exported)));
    ExpectSameTree("scan.rvc", "import.rvc");

    // Our export read back by our import, and by ncdu.
    {
        // The block closes the catalog, and fclose flushes the export, before the file is read
        // back.
        const OpenCatalog catalog("import.rvc", dir_);
        std::FILE* out = std::fopen((dir_ + "/ours.json").c_str(), "wb");
        ASSERT_TRUE(WriteNcduExport(catalog, 1, out));
        std::fclose(out);
    }
    ASSERT_TRUE(Import("again", test::ReadWholeFile(dir_ + "/ours.json")));
    ExpectSameTree("scan.rvc", "again.rvc");
    // With -f ncdu loads our export instead of scanning a disk, then writes it out again. A zero
    // exit status shows that it accepted the file.
    ASSERT_EQ(
        std::system(("ncdu -0 -e -f " + dir_ + "/ours.json -o " + dir_ + "/theirs.json 2>/dev/null")
                        .c_str()),
        0);
    // Each round is compared with the scan and not with the round before, so small differences
    // cannot add up unseen.
    ASSERT_TRUE(Import("theirs", test::ReadWholeFile(dir_ + "/theirs.json")));
    ExpectSameTree("scan.rvc", "theirs.rvc");
}

TEST_F(NcduImportTest, AFailedImportLeavesNoCatalogAndKeepsTheOldOne) {
    EXPECT_THROW(Import("new", Tree(",{\"name\":\"a\",\"asize\":-1}")), NcduError);
    // No entry at all: neither a catalog nor a partly written file.
    EXPECT_EQ(Entries(), std::vector<std::string>{});

    ASSERT_TRUE(Import("kept", Tree(",{\"name\":\"a\",\"asize\":7}")));
    const std::string before = test::ReadWholeFile(dir_ + "/kept.rvc");
    // Tree still appends its two brackets, so the reader meets ']' inside the entry's object,
    // after the name was already read.
    EXPECT_THROW(Import("kept", Tree(",{\"name\":\"a\"") /* cut short */), NcduError);
    EXPECT_EQ(test::ReadWholeFile(dir_ + "/kept.rvc"), before);
    EXPECT_EQ(Entries(), std::vector<std::string>{"kept.rvc"});

    // The catalog holds the file, and the empty volume facts.
    const CatalogViews views = ReadCatalogViews(dir_ + "/kept.rvc");
    ASSERT_EQ(views.dirs.GetSize(), 1);
    EXPECT_EQ(Props().name(views.dirs[0]).GetString(), "/r");
    const View files = Props().files(views.dirs[0]).GetView();
    ASSERT_EQ(files.GetSize(), 1);
    EXPECT_EQ(Props().size(files[0]).GetInt(), 7);
    // An entry without "mtime" is stored with date 0.
    EXPECT_EQ(Props().date(files[0]).GetInt(), 0);
    // The volume facts keep their eight rows even though an export brings none of them.
    EXPECT_EQ(views.info.GetSize(), 8);
}

// Two entries of one name in a directory (any mix of files and
// directories; names that differ in case are distinct) are refused where
// the directory ends.
TEST_F(NcduImportTest, TwoEntriesOfOneNameInADirectoryAreRefused) {
    // Each message names the directory by its full path with a closing slash, so the nested case
    // must say /r/d/. An entry excluded as "otherfs" counts as a directory and still takes up its
    // name.
    const std::pair<std::string, std::string> cases[] = {
        {",{\"name\":\"a\"},{\"name\":\"A\"},{\"name\":\"a\"}", "/r/ holds two entries named 'a'"},
        {",[{\"name\":\"d\"}],{\"name\":\"d\"}", "/r/ holds two entries named 'd'"},
        {",{\"name\":\"d\"},[{\"name\":\"d\"}]", "/r/ holds two entries named 'd'"},
        {",[{\"name\":\"d\"}],[{\"name\":\"d\"}]", "/r/ holds two entries named 'd'"},
        {",[{\"name\":\"d\"},{\"name\":\"x\"},{\"name\":\"x\"}]",
         "/r/d/ holds two entries named 'x'"},
        {",{\"name\":\"x\",\"excluded\":\"otherfs\"},{\"name\":\"x\"}",
         "/r/ holds two entries named 'x'"},
    };
    for (const auto& [entries, message] : cases) {
        SCOPED_TRACE(entries);
        const std::string input = Tree(entries);
        try {
            Import("dup", input);
            ADD_FAILURE() << "accepted";
        } catch (const NcduError& error) {
            EXPECT_THAT(error.what(), HasSubstr(message));
            ASSERT_TRUE(error.HasOffset());
            // The offset points at the bracket that closes the directory, not at the second entry.
            EXPECT_EQ(input[error.Offset()], ']');
        }
        // Also keeps the cases apart, as they all import to the same name.
        EXPECT_EQ(Entries(), std::vector<std::string>{});
    }
    ASSERT_TRUE(Import(
        "cases", Tree(",{\"name\":\"a\"},{\"name\":\"A\"},[{\"name\":\"b\"}],{\"name\":\"B\"}")));
}

// Stops at the n-th directory.
class StopAt : public ScanProgress {
  public:
    explicit StopAt(int n) : left_(n) {}
    // With n = 2 the first report leaves 1 and goes on, the second leaves 0 and stops. With n = 1
    // the first report already stops.
    bool Report(const std::string&, const ScanCounts&) override { return --left_ > 0; }

  private:
    int left_;
};

TEST_F(NcduImportTest, AStoppedImportWritesNothing) {
    const std::string input = Tree(",[{\"name\":\"a\"}],[{\"name\":\"b\"}]");
    MemorySource source(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    StopAt stop(2);
    View info;
    // A stop is reported by returning false, unlike a damaged export, which throws.
    EXPECT_FALSE(ImportNcduToCatalog("s.rvc", source, &stop, nullptr, &info, dir_));
    EXPECT_EQ(Entries(), std::vector<std::string>{});
}

// Every input the fuzz target has kept reads or is refused cleanly.
TEST(NcduCorpusTest, EveryCorpusInputReadsOrIsRefused) {
    const std::filesystem::path corpus =
        std::filesystem::path(RAVLIN_TESTDATA_DIR) / ".." / "fuzz" / "corpus" / "ncdu_fuzz";
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().string());
        const std::string bytes = test::ReadWholeFile(entry.path().string());
        try {
            // Only NcduError is caught: an exception of another type would leave the test body and
            // fail it.
            Read(bytes);
        } catch (const NcduError&) {
        }
        ++inputs;
    }
    // An empty corpus directory would otherwise pass without having tested anything.
    EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace ravlin
