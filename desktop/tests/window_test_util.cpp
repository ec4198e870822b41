#include "desktop/tests/window_test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ravlin {

ScopedCatalogDirectory::ScopedCatalogDirectory(const std::vector<std::string>& fixtures) {
    previous_ = std::filesystem::current_path().string();
    for (const std::string& name : fixtures) {
        const std::string target = path_ + "/" + name;
        std::filesystem::copy_file(std::string(RAVLIN_TESTDATA_DIR) + "/fixtures/" + name, target);
        std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        // 1998-01-02 03:04:06 local time.
        struct tm when = {};
        when.tm_year = 98;
        when.tm_mon = 0;
        when.tm_mday = 2;
        when.tm_hour = 3;
        when.tm_min = 4;
        when.tm_sec = 6;
        when.tm_isdst = -1;
        const time_t stamp = mktime(&when);
        struct utimbuf times = {stamp, stamp};
        utime(target.c_str(), &times);
    }
    std::filesystem::current_path(path_);
}

ScopedCatalogDirectory::~ScopedCatalogDirectory() {
    std::filesystem::current_path(previous_);
}

void ScopedCatalogDirectory::WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path_ + "/" + name, std::ios::binary);
    out << bytes;
}

}  // namespace ravlin
