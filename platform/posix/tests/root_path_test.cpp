/*
 * Checks how a typed root becomes an absolute, normal path. LexicallyNormalPath works on the text
 * alone, so its table needs no files. NormaliseRoot also depends on which directories exist, on
 * the current directory and on HOME, so its fixture builds a small tree and points both at it.
 * These two belong to the whole process and are set back after each test.
 */
#include "platform/posix/root_path.h"
#include "text/tests/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

namespace ravlin {
namespace {

namespace fs = std::filesystem;

// A ".." at the root has nothing to remove: "/a/../../b" drops a, ignores the second ".." and
// gives "/b". Three dots are an ordinary name.
TEST(LexicallyNormalPathTest, ResolvesDotsByText) {
    struct Case {
        const char* path;
        const char* normal;
    } cases[] = {
        {"/", "/"},
        {"//", "/"},
        {"/a/b/", "/a/b"},
        {"/a//b/./c", "/a/b/c"},
        {"/a/b/../c", "/a/c"},
        {"/..", "/"},
        {"/a/../../b", "/b"},
        {"/A/Mixed Case", "/A/Mixed Case"},
        {"/a/.../b", "/a/.../b"},
    };
    for (const Case& c : cases) EXPECT_EQ(LexicallyNormalPath(c.path), c.normal) << c.path;
}

class NormaliseRootTest : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = temp_.Path();
        fs::create_directories(folder_ / "Photos" / "2024");
        fs::create_directory_symlink(folder_ / "Photos", folder_ / "link");
        previous_ = fs::current_path();
        fs::current_path(folder_);
        const char* home = getenv("HOME");
        // Copied into a string, because the setenv below may overwrite the text getenv points to.
        home_ = home ? home : "";
        setenv("HOME", folder_.c_str(), 1);
    }
    void TearDown() override {
        setenv("HOME", home_.c_str(), 1);
        // Leaves the tree before temp_ is destroyed, so the process is not left in a deleted
        // directory.
        fs::current_path(previous_);
    }
    test::TempDir temp_;
    fs::path folder_;
    fs::path previous_;
    std::string home_;
};

TEST_F(NormaliseRootTest, ExistingDirectoriesBecomeAbsoluteAndNormal) {
    const std::string base = folder_.string();
    struct Case {
        std::string typed;
        std::string root;
    } cases[] = {
        {"Photos", base + "/Photos"},
        {"./Photos/2024/", base + "/Photos/2024"},
        {"Photos/2024/..", base + "/Photos"},
        {"~", base},
        {"~/Photos", base + "/Photos"},
        {base + "//Photos/", base + "/Photos"},
        {"link/2024", base + "/link/2024"},  // links are kept, not resolved
        {"/", "/"},
        // Not an existing directory: the text stays as typed.
        {"photos", "photos"},                     // letter case is kept
        {"Photos/missing/..", base + "/Photos"},  // resolved by text, as the user reads it
        {"Photos/missing", "Photos/missing"},
        {"C:\\WINDOWS", "C:\\WINDOWS"},
        {"~nosuchuser-ravlin/x", "~nosuchuser-ravlin/x"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(NormaliseRoot(c.typed), c.root) << c.typed;
}

TEST_F(NormaliseRootTest, AFileIsNotARoot) {
    {
        std::FILE* file = std::fopen("plain.txt", "w");
        std::fclose(file);
    }
    // The path exists but is no directory, so even the "./" comes back as typed.
    EXPECT_EQ(NormaliseRoot("./plain.txt"), "./plain.txt");
}

}  // namespace
}  // namespace ravlin
