// Reads a storage file's columns back in the order its tree lists them,
// independently of the engine's loader, so that two files can be compared
// column by column whatever the order of their blocks.
#pragma once

#include <string>
#include <vector>

namespace ravlin::test {

struct FileColumns {
    std::string structure;             // the tree's structure text
    std::vector<std::string> columns;  // every column's bytes, in tree order
    std::vector<unsigned> rowCounts;   // every view instance's row count, in tree order
};

// Empty when the file is not a random-access storage file.
FileColumns ColumnsOf(const std::string& path);

}  // namespace ravlin::test
