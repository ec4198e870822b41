// A scan that streams into its catalog file, crashed at any point with any
// of its unsynced writes lost: the catalog directory holds the old catalog
// or the new one, and after the scan returned, the new one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "catalog/catalog.h"
#include "catalog/export.h"
#include "engine/tests/crash_recorder.h"
#include "scan/catalog_writer.h"
#include "scan/scanner.h"
#include "text/tests/temp_dir.h"

namespace ravlin {
namespace {

class ScanCrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        top_ = temp_.Path();
        for (const char* dir : {"/cats", "/scratch", "/tree", "/tree/a", "/tree/a/b", "/tree/c"})
            ::mkdir((top_ + dir).c_str(), 0755);
    }

    void File(const std::string& name, const std::string& content) {
        std::ofstream(top_ + "/tree/" + name, std::ios::binary) << content;
    }
    // The catalog's listing, or why it could not be read.
    static std::string Listing(const std::string& path) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return "(no file)";
        try {
            const OpenCatalog catalog(path, ".");
            char* text = nullptr;
            std::size_t size = 0;
            std::FILE* out = ::open_memstream(&text, &size);
            WriteListing(catalog, "", out);
            std::fclose(out);
            std::string listing(text, size);
            std::free(text);
            return listing;
        } catch (const std::exception& error) {
            return std::string("(unreadable: ") + error.what() + ")";
        }
    }
    bool Scan() {
        View info;
        ScanOptions options;
        options.threads = 1;
        return ScanToCatalog("T.rvc", top_ + "/tree", nullptr, options, &info, top_ + "/cats");
    }

    test::TempDir temp_;
    std::string top_;
};

TEST_F(ScanCrashTest, ACrashDuringARescanLeavesTheOldOrTheNewCatalog) {
    File("one.txt", "1");
    ASSERT_TRUE(Scan());
    const std::string old = Listing(top_ + "/cats/T.rvc");
    for (int i = 0; i < 40; ++i) File("a/b/new" + std::to_string(i) + ".txt", std::string(i, 'x'));
    File("c/later.txt", "22");

    test::CrashRecorder recorder(top_ + "/cats");
    ASSERT_TRUE(Scan());
    recorder.Stop();
    const std::string expected = Listing(top_ + "/cats/T.rvc");
    ASSERT_NE(old, expected);
    // The body in one piece, then the header; the file's sync, the rename
    // and the directory's sync.
    EXPECT_GE(recorder.Writes(), 2);
    EXPECT_GE(recorder.Syncs(), 2);

    int wrong = 0;
    bool sawOld = false, sawNew = false;
    const int states = recorder.Replay(
        top_ + "/scratch", [&](const std::string& dir, bool finished, const std::string& what) {
            const std::string listing = Listing(dir + "/T.rvc");
            sawOld |= listing == old;
            sawNew |= listing == expected;
            if (listing == expected || (listing == old && !finished)) return;
            if (++wrong <= 3)
                ADD_FAILURE() << (finished ? "after the scan returned, " : "") << what << ":\n"
                              << listing;
        });
    EXPECT_EQ(wrong, 0) << "of " << states << " states";
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
}

}  // namespace
}  // namespace ravlin
