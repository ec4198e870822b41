// Test helpers for the column, format and persistence tests: a temporary
// directory of the test's own, and file contents as byte vectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/tests/temp_dir.h"

namespace ravlin {

// A test's own directory, with files read and written as byte vectors.
class TempDir : public test::TempDir {
  public:
    // Writes `bytes` to `name` and returns its full path.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    std::vector<std::uint8_t> Read(const std::string& name) const;
};

// Bytes from a text of hexadecimal pairs; blanks are ignored.
std::vector<std::uint8_t> FromHex(const std::string& hex);
std::string ToHex(const std::vector<std::uint8_t>& bytes);

}  // namespace ravlin
