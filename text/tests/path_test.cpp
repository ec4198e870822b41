/*
 * Checks joining and splitting of paths as plain text, each through a table of cases. None of the
 * paths has to exist, since no case touches the file system.
 */
#include "text/path.h"

#include <gtest/gtest.h>

namespace ravlin {
namespace {

TEST(JoinPathTest, AddsOneSeparator) {
    struct Case {
        const char* directory;
        const char* name;
        const char* path;
    };
    // An empty name still gets the separator after "dir", but "." and "" add nothing in front of a
    // name.
    const Case cases[] = {
        {"", "a.rvc", "a.rvc"},    {".", "a.rvc", "a.rvc"}, {"/", "a", "/a"},
        {"dir", "a", "dir/a"},     {"dir/", "a", "dir/a"},  {"/x/y", "b c", "/x/y/b c"},
        {"./dir", "a", "./dir/a"}, {"dir", "", "dir/"},
    };
    for (const Case& c : cases) EXPECT_EQ(JoinPath(c.directory, c.name), c.path) << c.directory;
}

TEST(SplitPathTest, CutsAtTheLastSeparator) {
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
    };
    // A path that ends in a slash has an empty name, and "//a" is cut at its second slash, which
    // leaves "/" as the directory.
    const Case cases[] = {
        {"a.rvc", ".", "a.rvc"}, {"/a", "/", "a"}, {"dir/a", "dir", "a"}, {"/x/y/z", "/x/y", "z"},
        {"dir/", "dir", ""},     {"", ".", ""},    {"//a", "/", "a"},
    };
    for (const Case& c : cases) {
        const PathParts parts = SplitPath(c.path);
        EXPECT_EQ(parts.directory, c.directory) << c.path;
        EXPECT_EQ(parts.name, c.name) << c.path;
    }
}

}  // namespace
}  // namespace ravlin
