#include "platform/qt/directory_watch.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>

#include "text/tests/temp_dir.h"

namespace ravlin {
namespace {

namespace fs = std::filesystem;

// Runs events for the settle time and a good margin.
void Settle() {
    QTest::qWait(300);
}

TEST(DirectoryWatch, ABurstOfChangesToWatchedNamesIsToldOnceAndOthersNever) {
    test::TempDir directory;
    const std::string path = directory.Path();
    int told = 0;
    DirectoryWatch watch(
        path, [](std::string_view name) { return name.ends_with(".rvc"); }, [&] { ++told; }, 100);
    ASSERT_TRUE(watch.Active());

    // Names the filter refuses: nothing.
    std::ofstream(path + "/index.dat") << "x";
    std::ofstream(path + "/notes.txt") << "x";
    Settle();
    EXPECT_EQ(told, 0);

    // Created, written, renamed in: one report for the burst.
    for (const char* name : {"a.rvc", "b.rvc", "c.rvc"}) std::ofstream(path + "/" + name) << "x";
    std::ofstream(path + "/tmp") << "x";
    fs::rename(path + "/tmp", path + "/d.rvc");
    Settle();
    EXPECT_EQ(told, 1);

    // Removed and renamed out: told again, each burst once.
    fs::remove(path + "/a.rvc");
    Settle();
    EXPECT_EQ(told, 2);
    fs::rename(path + "/b.rvc", path + "/b.old");
    Settle();
    EXPECT_EQ(told, 3);
}

TEST(DirectoryWatch, TheDirectoryGoneIsToldAndAMissingOneIsNotWatched) {
    test::TempDir parent;
    const std::string path = parent.Path() + "/catalogs";
    fs::create_directory(path);
    int told = 0;
    DirectoryWatch watch(
        path, nullptr, [&] { ++told; }, 100);
    ASSERT_TRUE(watch.Active());
    fs::remove(path);
    Settle();
    EXPECT_EQ(told, 1);

    DirectoryWatch missing(
        path, nullptr, [&] { ++told; }, 100);
    EXPECT_FALSE(missing.Active());
}

}  // namespace
}  // namespace ravlin
