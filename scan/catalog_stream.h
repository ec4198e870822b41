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

// Where one directory's file columns went (count 0: it has no files).
struct WrittenFiles {
    uint32_t count = 0;
    ColumnPlace name, size, date;
    bool anyLarge = false;
    ColumnPlace size2g;
};

class CatalogStreamSink : public ScanSink {
  public:
    explicit CatalogStreamSink(StreamWriter& writer) : writer_(writer) {}

    void Begin(const std::string& root) override;
    // WriteFiles, then Record.
    void Directory(const ScannedDirectory& directory) override;

    // The two halves of Directory, for a source whose directories come in
    // another order than the rows (an import, depth-first): WriteFiles
    // writes a directory's file columns at once, whenever they are known;
    // Record then takes the directory's row and subdirectories, in row
    // order, with where its files went (the file arrays of directory are
    // not read).
    WrittenFiles WriteFiles(const ScannedDirectory& directory);
    void Record(const ScannedDirectory& directory, const WrittenFiles& files);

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
