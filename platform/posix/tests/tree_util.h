// Temporary directory trees for the listing tests: each test builds the
// entries it needs in a fresh directory of its own, removed at the end
// without crossing into anything mounted inside it.
#pragma once

#include <cstdint>
#include <string>

#include "text/tests/temp_dir.h"

namespace ravlin::treetest {

class TempTree {
  public:
    // The tree's root, an absolute path without a trailing "/".
    const std::string& Root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    void Dir(const std::string& relative) const;
    // A file of size bytes (sparse) whose last-write time is lastWrite.
    void File(const std::string& relative, uint64_t size = 0, int64_t lastWrite = 0) const;
    void Link(const std::string& relative, const std::string& target) const;

  private:
    test::TempDir temp_;
    std::string root_ = temp_.Path();
};

// Mounts a fresh 1 MB tmpfs on the directory path; false (with errno set)
// when this process may not mount.
bool MountTmpfs(const std::string& path);

// Detaches the mount on path when it goes out of scope.
struct Unmount {
    std::string path;
    ~Unmount();
};

}  // namespace ravlin::treetest
