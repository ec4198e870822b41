// What the two front ends rely on beyond the groups themselves (which the
// dupes command's tests cover): the rows a copy names, and stopping a run.
#include "scan/duplicates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "scan/catalog_writer.h"
#include "scan/scanner.h"
#include "text/tests/temp_dir.h"

namespace ravlin {
namespace {

namespace fs = std::filesystem;

class DuplicatesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // In both catalogs: a.txt among other files (so that its row is not
        // 0), and the file twice in "one".
        Put("one/a.txt", "same");
        Put("one/b.txt", "other");
        Put("one/sub/a.txt", "same");
        Put("two/0.txt", "zero");
        Put("two/a.txt", "same");
        for (const char* name : {"one", "two"}) {
            const std::string root = temp_.Path() + "/" + name;
            ReplaceCatalog(std::string(name) + ".rvc", ScanTree(root, nullptr),
                           ReadVolumeInfo(root), temp_.Path());
        }
    }
    void Put(const std::string& path, const std::string& bytes) {
        const fs::path full = fs::path(temp_.Path()) / path;
        fs::create_directories(full.parent_path());
        test::WriteWholeFile(full.string(), bytes);
        test::SetLocalWriteTime(full.string(), 2024, 1, 5, 12, 0, 0);
    }
    std::string File(const char* name) const { return temp_.Path() + "/" + name + ".rvc"; }

    test::TempDir temp_;
};

TEST_F(DuplicatesTest, EachCopyNamesItsCatalogDirectoryAndFileRow) {
    DuplicateFinder finder(DuplicateMatch::kNameSizeDate, 0);
    for (const char* name : {"one", "two"})
        ASSERT_TRUE(finder.Add(File(name), ReadCatalogViews(File(name))));
    ASSERT_TRUE(finder.Find());
    ASSERT_EQ(finder.Groups().size(), 1u);
    const DuplicateGroup& group = finder.Groups()[0];
    EXPECT_FALSE(group.directories);
    ASSERT_EQ(group.count, 3u);
    std::vector<std::string> paths;
    for (uint32_t i = 0; i < group.count; ++i) {
        const DuplicateCopy copy = finder.Copy(group, i);
        const View files = Props().files(finder.CatalogDirs(copy.catalog)[copy.dir]).GetView();
        ASSERT_GE(copy.file, 0);
        ASSERT_LT(copy.file, files.GetSize());
        EXPECT_EQ(Props().name(files[copy.file]).GetString(), "a.txt");
        EXPECT_EQ(copy.name, "a.txt");
        EXPECT_EQ(copy.size, 4u);
        paths.push_back(finder.CatalogName(copy.catalog) + ":" + finder.CopyPath(copy));
    }
    const std::string root = temp_.Path();
    EXPECT_EQ(paths, (std::vector<std::string>{"one:" + root + "/one/a.txt",
                                               "one:" + root + "/one/sub/a.txt",
                                               "two:" + root + "/two/a.txt"}));
}

TEST_F(DuplicatesTest, AStoppedRunKeepsNothingOfWhatItStopped) {
    DuplicateFinder finder(DuplicateMatch::kNameSizeDate, 0);
    uint64_t calls = 0;
    // Stopped on reading "one": that catalog is left out.
    EXPECT_FALSE(
        finder.Add(File("one"), ReadCatalogViews(File("one")), [&](uint64_t done, uint64_t total) {
            EXPECT_LT(done, total);
            return ++calls < 2;
        }));
    EXPECT_EQ(calls, 2u);
    EXPECT_EQ(finder.CatalogCount(), 0);
    ASSERT_TRUE(finder.Add(File("one"), ReadCatalogViews(File("one"))));
    ASSERT_TRUE(finder.Add(File("two"), ReadCatalogViews(File("two"))));
    EXPECT_EQ(finder.CatalogCount(), 2);
    // Stopped while reading the copies back: no group at all.
    EXPECT_FALSE(finder.Find([](uint64_t, uint64_t) { return false; }));
    EXPECT_TRUE(finder.Groups().empty());
}

}  // namespace
}  // namespace ravlin
