// The sink that writes a scan straight into a new catalog file.
//
// Each directory's files go to the file as soon as the walk hands the
// directory over: their "name", "size" and "date" columns (and "size2g"
// where a file has 2 GiB or more) are written through the engine's stream
// writer (engine/stream_writer.h), and only where they went is kept. At the
// end, Finish writes the "dirs" columns (the directories' names and
// parents), the "info" view, the tree and the header; the caller's safe
// replacement syncs the file once and puts it in place. Memory thus grows
// with the number of directories (a few tens of bytes each), not with the
// files.
//
// The file holds the same views, with the same bytes in every column, as a
// commit of the views that ScanTree and ReadVolumeInfo build in memory:
// "dirs" has "parent" only when the tree has subdirectories, "files" only
// when it has files, and "size2g" only when a file has 2 GiB or more.
//
// Errors: FileException from the writer (the file is then to be thrown
// away). Threading: the walk's thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/stream_writer.h"
#include "scan/scan_sink.h"

namespace ravlin {

class CatalogStreamSink : public ScanSink {
  public:
    explicit CatalogStreamSink(StreamWriter& writer) : writer_(writer) {}

    void Begin(const std::string& root) override;
    void Directory(const ScannedDirectory& directory) override;

    // Writes "dirs", then info (an eight-row view of "i" and "s", as
    // ReadVolumeInfo gives it), the tree and the header.
    void Finish(const View& info);

    int32_t Rows() const { return static_cast<int32_t>(parents_.size()); }

  private:
    struct LargeColumn {
        int32_t row;
        ColumnPlace place;
    };

    StreamWriter& writer_;
    // The directories' names, each followed by a zero byte, and parents.
    std::string names_;
    std::vector<int32_t> parents_;
    // For each directory in row order: its file count and, when not 0, the
    // places of its name, size and date columns.
    TreeEntries files_;
    std::vector<LargeColumn> large_;
    int32_t nextRow_ = 0;
    bool anyFiles_ = false;
};

}  // namespace ravlin
