// The tree `ravlin mount` serves, without the kernel: inode numbers, the
// lookups the kernel holds, and what a replaced catalog keeps alive.
#include "cli/mount_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "catalog/tests/catalog_builder.h"
#include "scan/catalog_writer.h"
#include "text/tests/temp_dir.h"

namespace {

using namespace ravlin;
using namespace ravlin::cli;
using ravlin::test::BuildDirs;
using ravlin::test::BuildInfo;
using ravlin::test::Dos;

class MountTreeTest : public ::testing::Test {
  protected:
    void Write(const std::string& fileName, const std::vector<test::DirRow>& dirs) {
        ReplaceCatalog(fileName, BuildDirs(dirs), BuildInfo({{8, "/"}}), temp_.Path());
    }
    std::vector<std::string> log_;
    test::TempDir temp_;
    MountTree tree_{{{temp_.Path(), {}}},
                    [this](const std::string& line) { log_.push_back(line); }};
};

TEST_F(MountTreeTest, AReplacedCatalogGetsNewInodesAndStaysUntilTheKernelForgetsTheOld) {
    Write("disk.rvc", {{"/d", 0, {{"a", 1, Dos(2020, 1, 1)}}}, {"sub", 0, {{"b", 2, 0}}}});
    EXPECT_EQ(tree_.Refresh(), std::vector<std::string>{"disk"});
    MountAttr folder, sub, file;
    ASSERT_EQ(tree_.Lookup(kMountRootInode, "disk", &folder), 0);
    ASSERT_EQ(tree_.Lookup(folder.inode, "sub", &sub), 0);
    ASSERT_EQ(tree_.Lookup(sub.inode, "b", &file), 0);
    EXPECT_EQ(file.size, 2u);
    EXPECT_EQ(tree_.Lookup(sub.inode, "B", &file), ENOENT);  // exact bytes only
    MountAttr again;
    ASSERT_EQ(tree_.GetAttr(file.inode, &again), 0);
    EXPECT_EQ(again.inode, file.inode);
    EXPECT_TRUE(tree_.Refresh().empty());  // nothing changed

    Write("disk.rvc", {{"/d", 0, {{"new", 3, 0}}}});
    EXPECT_EQ(tree_.Refresh(), std::vector<std::string>{"disk"});
    EXPECT_EQ(tree_.HeldCatalogs(), 2u);  // the kernel still holds three inodes of the old one
    MountAttr newFolder, newFile;
    ASSERT_EQ(tree_.Lookup(kMountRootInode, "disk", &newFolder), 0);
    EXPECT_NE(newFolder.inode, folder.inode);
    ASSERT_EQ(tree_.Lookup(newFolder.inode, "new", &newFile), 0);
    ASSERT_EQ(tree_.GetAttr(sub.inode, &again), 0);  // the old tree still answers
    EXPECT_EQ(again.inode, sub.inode);

    tree_.Forget(file.inode, 1);
    tree_.Forget(sub.inode, 1);
    EXPECT_EQ(tree_.HeldCatalogs(), 2u);
    tree_.Forget(folder.inode, 1);
    EXPECT_EQ(tree_.HeldCatalogs(), 1u);
    EXPECT_EQ(tree_.GetAttr(sub.inode, &again), ESTALE);

    ASSERT_EQ(::unlink(temp_.File("disk.rvc").c_str()), 0);
    EXPECT_EQ(tree_.Refresh(), std::vector<std::string>{"disk"});
    EXPECT_EQ(tree_.Lookup(kMountRootInode, "disk", &again), ENOENT);
    EXPECT_EQ(tree_.HeldCatalogs(), 1u);  // two lookups still held
    tree_.Forget(newFile.inode, 1);
    tree_.Forget(newFolder.inode, 1);
    EXPECT_EQ(tree_.HeldCatalogs(), 0u);
}

TEST_F(MountTreeTest, AListingCountsALookupForEveryEntryTakenBesidesTheDots) {
    Write("disk.rvc", {{"/d", 0, {{"a", 1, 0}, {"b", 1, 0}, {"c", 1, 0}}}});
    tree_.Refresh();
    MountAttr folder;
    ASSERT_EQ(tree_.Lookup(kMountRootInode, "disk", &folder), 0);
    std::vector<std::string> names;
    std::vector<uint64_t> inodes;
    // Room for the dots and two entries, then the rest from where it stopped.
    off_t resume = 0;
    auto take = [&](std::size_t room) {
        return [&, room](std::string_view name, const MountAttr& attr, bool, off_t next) {
            if (names.size() >= room) return false;
            names.emplace_back(name);
            inodes.push_back(attr.inode);
            resume = next;
            return true;
        };
    };
    ASSERT_EQ(tree_.ReadDir(folder.inode, 0, true, take(4)), 0);
    ASSERT_EQ(tree_.ReadDir(folder.inode, resume, true, take(99)), 0);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a", "b", "c"}));
    EXPECT_EQ(std::set<uint64_t>(inodes.begin() + 2, inodes.end()).size(), 3u);

    ASSERT_EQ(::unlink(temp_.File("disk.rvc").c_str()), 0);
    tree_.Refresh();
    for (std::size_t i = 2; i < inodes.size(); ++i) tree_.Forget(inodes[i], 1);
    EXPECT_EQ(tree_.HeldCatalogs(), 1u);  // the folder's own lookup
    tree_.Forget(folder.inode, 1);
    EXPECT_EQ(tree_.HeldCatalogs(), 0u);
}

TEST_F(MountTreeTest, AWalkThatNeverLooksAtFilesGetsTheirNamesOnlyUntilAFileIsLookedUp) {
    const int32_t walked = static_cast<int32_t>(MountTree::kWalkListings) + 3;
    std::vector<test::DirRow> dirs{{"/d", 0, {}}};
    for (int32_t d = 1; d <= walked; ++d)
        dirs.push_back({std::to_string(1000 + d), 0, {{"f", static_cast<uint64_t>(d), 0}}});
    Write("disk.rvc", dirs);
    tree_.Refresh();
    MountAttr folder;
    ASSERT_EQ(tree_.Lookup(kMountRootInode, "disk", &folder), 0);
    std::vector<uint64_t> subdirs;  // handed out with the folder's listing
    ASSERT_EQ(tree_.ReadDir(folder.inode, 0, true,
                            [&](std::string_view, const MountAttr& attr, bool entry, off_t) {
                                if (entry) subdirs.push_back(attr.inode);
                                return true;
                            }),
              0);
    ASSERT_EQ(subdirs.size(), static_cast<std::size_t>(walked));

    // Which listings hand out their file, and what each one says of it.
    std::vector<bool> handed;
    std::vector<uint64_t> held;
    auto list = [&](uint64_t dir, off_t offset) {
        handed.push_back(false);
        return tree_.ReadDir(dir, offset, true,
                             [&](std::string_view name, const MountAttr& attr, bool entry, off_t) {
                                 if (name != "f") return true;
                                 EXPECT_GT(attr.size, 0u);  // the attributes are right either way
                                 handed.back() = entry;
                                 if (entry) held.push_back(attr.inode);
                                 return true;
                             });
    };
    for (uint64_t dir : subdirs) ASSERT_EQ(list(dir, 0), 0);
    // The folder's listing counts too.
    const std::size_t full = MountTree::kWalkListings - 1;
    EXPECT_EQ(std::count(handed.begin(), handed.begin() + full, true), full);
    EXPECT_EQ(std::count(handed.begin() + full, handed.end(), true), 0);
    // The rest of a listing cut short is no new listing.
    handed.clear();
    ASSERT_EQ(list(subdirs[0], 2), 0);
    EXPECT_FALSE(handed.back());

    // A program that looks at a file gets attributes again, and the
    // kernel is to drop the listings it holds as names only.
    EXPECT_TRUE(tree_.TakeNamesOnlyListings().empty());
    MountAttr file;
    ASSERT_EQ(tree_.Lookup(subdirs.back(), "f", &file), 0);
    EXPECT_EQ(file.size, static_cast<uint64_t>(walked));
    std::vector<uint64_t> namesOnly(subdirs.begin() + full, subdirs.end());
    namesOnly.push_back(subdirs[0]);
    std::sort(namesOnly.begin(), namesOnly.end());
    EXPECT_EQ(tree_.TakeNamesOnlyListings(), namesOnly);
    EXPECT_TRUE(tree_.TakeNamesOnlyListings().empty());
    ASSERT_EQ(list(subdirs[1], 0), 0);
    EXPECT_TRUE(handed.back());

    // Only what was handed out counts as held by the kernel.
    ASSERT_EQ(::unlink(temp_.File("disk.rvc").c_str()), 0);
    tree_.Refresh();
    for (uint64_t inode : subdirs) tree_.Forget(inode, 1);
    for (uint64_t inode : held) tree_.Forget(inode, 1);
    tree_.Forget(file.inode, 1);
    EXPECT_EQ(tree_.HeldCatalogs(), 1u);
    tree_.Forget(folder.inode, 1);
    EXPECT_EQ(tree_.HeldCatalogs(), 0u);
}

}  // namespace
