/*
 * Gives tests a scratch directory and simple file helpers. The constructor makes a uniquely named
 * directory and the destructor walks it twice, first to restore rights and then to delete.
 * Failures in setting up or writing are reported through GoogleTest, not through return values.
 */
#include "text/tests/temp_dir.h"

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ravlin::test {

TempDir::TempDir(const std::string& base) {
    const std::string parent =
        base.empty() ? std::filesystem::temp_directory_path().string() : base;
    std::string pattern = parent + "/ravlin-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards. On
    // failure path_ stays empty, which tells the destructor that there is nothing to remove.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot create a temporary directory in " << parent;
        return;
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    // Search and write rights that a test took away come back first; the
    // removal goes depth first, follows no link and stays on this file
    // system, so a mount a test left behind keeps its contents.
    ::nftw(
        path_.c_str(),
        [](const char* path, const struct stat* st, int kind, struct FTW*) {
            // FTW_DNR marks a directory that could not be read. The owner's rights are added to
            // the old mode, so 0555 becomes 0755.
            if (kind == FTW_D || kind == FTW_DNR) ::chmod(path, (st->st_mode & 07777) | 0700);
            return 0;
        },
        16, FTW_PHYS | FTW_MOUNT);
    ::nftw(
        path_.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) {
            ::remove(path);
            // A nonzero value would end the walk, so 0 lets it go on to the other entries even
            // when one cannot be removed.
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so the check after it also sees an error that shows up
    // only then.
    out.close();
    ASSERT_TRUE(out) << "cannot write " << path;
}

void SetLocalWriteTime(const std::string& path, int year, int month, int day, int hour, int minute,
                       int second) {
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so December 1997 is stored as 97 and 11.
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    when.tm_isdst = -1;
    const std::time_t stamp = std::mktime(&when);
    const timespec times[2] = {{stamp, 0}, {stamp, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0)
        << "cannot set the time of " << path;
}

}  // namespace ravlin::test
