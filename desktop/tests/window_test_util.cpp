/*
 * Moves a test into a temporary directory and back: the constructor remembers the current
 * directory, fills the temporary one with writable fixture copies and only then enters it.
 */
#include "desktop/tests/window_test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
        test::SetLocalWriteTime(target, 1998, 1, 2, 3, 4, 6);
    }
    std::filesystem::current_path(path_);
}

ScopedCatalogDirectory::~ScopedCatalogDirectory() {
    // This body runs before the members are destroyed, so the process has already left the
    // temporary directory when temp_ goes.
    std::filesystem::current_path(previous_);
}

void ScopedCatalogDirectory::WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path_ + "/" + name, std::ios::binary);
    out << bytes;
}

}  // namespace ravlin
