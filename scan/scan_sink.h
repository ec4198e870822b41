// The seam between the walk that lists a tree and what stores it.
//
// The walk (ScanTreeInto, scan/scanner.h) hands every directory, in walk
// order, to a ScanSink once it is listed and its files are sorted. Two
// sinks exist: ViewSink builds the "dirs" view in memory (ScanTree), and
// CatalogStreamSink (scan/catalog_stream.h) writes each directory's files
// to a new catalog file at once and keeps only where they went.
//
// Rows: row 0 is the root (Begin); every directory's subdirectories become
// the rows after all rows given so far, in the order given, with that
// directory as their parent. Directories come in row order, so row i is
// handed over only after its parent's subdirectories made it a row.
//
// Ownership: the data of a ScannedDirectory is the walk's and lives only for
// the call. Threading: the walk calls a sink on its own thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace ravlin {

// One listed directory, as it is to be stored.
struct ScannedDirectory {
    int32_t row = 0;
    // Its files, sorted in the engine's order on "name" (the name ignoring
    // ASCII case, then the other properties, then listing order): fileCount
    // entries in each array. sizes holds the low 32 bits, sizes2g the bits
    // from 31 up (0 below 2 GiB); anyLarge tells whether one is not 0.
    const std::string_view* names = nullptr;
    const int32_t* sizes = nullptr;
    const int32_t* dates = nullptr;
    const int32_t* sizes2g = nullptr;
    int32_t fileCount = 0;
    bool anyLarge = false;
    // Its subdirectories, in walk order.
    const std::string_view* subdirectories = nullptr;
    int32_t subdirectoryCount = 0;
};

class ScanSink {
  public:
    virtual ~ScanSink() = default;
    // Row 0, named root exactly as given.
    virtual void Begin(const std::string& root) = 0;
    virtual void Directory(const ScannedDirectory& directory) = 0;
};

// Builds the "dirs" view of ScanTree in memory. Its properties come into
// being as rows first carry them: "name" with the root, "parent" with the
// first subdirectory, "files" with the first directory that has files, and
// "size2g" in a files view only with a file of 2 GiB or more.
class ViewSink : public ScanSink {
  public:
    void Begin(const std::string& root) override;
    void Directory(const ScannedDirectory& directory) override;
    // The view, cut to its rows.
    View Result();

  private:
    View dirs_;
    int32_t rows_ = 0;
};

}  // namespace ravlin
