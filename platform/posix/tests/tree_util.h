// Temporary directory trees for the listing tests: each test builds the
// entries it needs in a fresh directory of its own, removed at the end
// without crossing into anything mounted inside it.
#pragma once

#include <cstdint>
#include <string>

namespace ravlin::treetest {

class TempTree {
  public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The tree's root, an absolute path without a trailing "/".
    const std::string& Root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    void Dir(const std::string& relative) const;
    // A file of size bytes (sparse) whose last-write time is lastWrite.
    void File(const std::string& relative, uint64_t size = 0, int64_t lastWrite = 0) const;
    void Link(const std::string& relative, const std::string& target) const;

  private:
    std::string root_;
};

}  // namespace ravlin::treetest
