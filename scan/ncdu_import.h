// Turning ncdu's export (scan/ncdu_reader.h) into a catalog, written as a
// scan writes one (scan/catalog_stream.h), without the tree in memory.
//
// The export lists the tree depth-first; a catalog's rows go breadth-first.
// NcduCatalogBuilder therefore writes each directory's files (sorted in the
// engine's order on "name", as a scan sorts them) as soon as the
// directory's array closes, and keeps for every directory only its name,
// its parent and where its files went; Finish then numbers the rows
// breadth-first, subdirectories in name order (CompareNoCase; equal names
// in export order), exactly as a scan of the same tree does, and writes
// "dirs", "info", the tree and the header. Memory grows with the number of
// directories and with the files of the directories open along the
// current path, never with the whole export.
//
// Files take the export's "asize" as their size (the low 32 bits in
// "size", bits 31 and up in "size2g" for 2 GiB and more) and the DOS date
// of "mtime" in the local time zone (0 without one); the root row is named
// after the export's root.
//
// Errors: NcduError from the reader, FileException from the writer (the
// file is then to be thrown away), ImportStopped when progress asked to
// stop. Threading: one thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "platform/posix/dos_date.h"
#include "scan/catalog_stream.h"
#include "scan/ncdu_reader.h"
#include "scan/scanner.h"

namespace ravlin {

// Thrown from the builder when progress answered "stop".
class ImportStopped : public std::runtime_error {
  public:
    ImportStopped() : std::runtime_error("the import was stopped") {}
};

class NcduCatalogBuilder : public NcduHandler {
  public:
    // progress (may be null) is told of every directory as it opens, with
    // its path; counts receives the running totals.
    NcduCatalogBuilder(CatalogStreamSink& sink, ScanProgress* progress);

    void Root(const NcduEntry& root) override;
    void Directory(const NcduEntry& directory) override;
    void File(const NcduEntry& file) override;
    void EndDirectory() override;

    // Writes the rest of the catalog with info as its "info" view.
    void Finish(const View& info);

    const ScanCounts& Counts() const { return counts_; }

  private:
    struct PendingFile : FileTieKey {
        uint32_t nameOffset;
        uint32_t nameLength;
    };
    // A directory whose array is still open: its files so far.
    struct Level {
        int32_t id = 0;
        std::string names;
        std::vector<PendingFile> files;
        std::vector<int32_t> subdirectories;  // by id
        std::size_t pathLength = 0;           // of path_ before its name
    };

    void Open(int32_t id, std::string_view name);
    std::string_view DirectoryName(int32_t id) const;
    // Raises NcduError when two entries of the directory (files sorted)
    // have one name.
    void CheckNamesUnique(const Level& level) const;

    CatalogStreamSink& sink_;
    ScanProgress* progress_;
    ScanCounts counts_;
    DosDateCache dates_;
    // Levels [0, depth_) are open; the others are kept for their storage.
    std::vector<Level> levels_;
    std::size_t depth_ = 0;
    std::string path_;
    // Every directory by the order it came in (0 the root): its parent,
    // the end of its name in names_ (the root has none), its files.
    std::vector<int32_t> parents_;
    std::string names_;
    std::vector<uint32_t> nameEnds_;
    std::vector<WrittenFiles> written_;
    // Scratch for one directory's columns.
    std::vector<std::string_view> fileNames_;
    std::vector<int32_t> sizes_, fileDates_, sizes2g_;
};

}  // namespace ravlin
