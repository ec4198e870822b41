// Shared set-up of the window tests: a temporary directory of their own that
// becomes the current directory (the index and the catalogs live there),
// filled with fixture catalogs.
#pragma once

#include <string>
#include <vector>

#include "text/tests/temp_dir.h"

namespace ravlin {

class ScopedCatalogDirectory {
  public:
    // Copies the named files of testdata/fixtures in and changes to the new
    // directory. Every copied catalog gets the same last-write time.
    explicit ScopedCatalogDirectory(const std::vector<std::string>& fixtures = {});
    ~ScopedCatalogDirectory();
    ScopedCatalogDirectory(const ScopedCatalogDirectory&) = delete;
    ScopedCatalogDirectory& operator=(const ScopedCatalogDirectory&) = delete;

    const std::string& Path() const { return temp_.Path(); }
    void WriteFile(const std::string& name, const std::string& bytes) const;

  private:
    test::TempDir temp_;
    const std::string& path_ = temp_.Path();
    std::string previous_;
};

}  // namespace ravlin
