// The catalog index "ravlin.dat": one cached summary row per catalog of the
// directory ("cats[name:S,size:I,free:I,date:I]") and five rows of
// preferences ("prefs[b:B,i:I,s:S]"; row 0 "b" holds the window placement).
//
// The index is owned by one front end for the length of a run (the main
// window, or one command line invocation); everything changed in it
// reaches the file only through Commit(), which that owner calls at its
// end. The "cats" rows are a cache: losing an update costs a recomputation
// on the next draw, never data.
//
// Opening never fails for reasons the user can do nothing about at once:
//  - a directory that cannot be written (a CD) keeps the index in memory
//    for the run (InMemory() is true, Notice() says so once);
//  - a damaged "ravlin.dat" is renamed to "ravlin.dat.damaged" (a number is
//    added when that exists) and a new index is started (Notice() says so).
// Other file errors are raised as FileException. Single-threaded.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "engine/engine.h"

namespace ravlin {

inline constexpr const char* kIndexFileName = "ravlin.dat";
inline constexpr const char* kCatsDescription = "cats[name:S,size:I,free:I,date:I]";
inline constexpr const char* kPrefsDescription = "prefs[b:B,i:I,s:S]";

// One catalog as the catalog list shows it: the scanned disk's size and free
// space in kilobytes (0 when not known) and the catalog file's last-write
// stamp (DOS date in the high 16 bits, DOS time in the low; 0 when unknown).
struct CatalogFigures {
    VolumeKilobytes kilobytes;
    uint32_t stamp = 0;
};

// Whether opening an index may create one. A window opened on a catalog
// file of some other directory uses that directory's index only when it is
// there and can be written, and otherwise keeps the index in memory without
// a word: it leaves no file behind where it was only asked to show one.
enum class IndexOpening { kCreate, kExistingOnly };

class CatalogIndex {
  public:
    // Opens (or creates) directory/ravlin.dat and sets "prefs" to five rows.
    explicit CatalogIndex(const std::string& directory = ".",
                          IndexOpening opening = IndexOpening::kCreate);
    ~CatalogIndex();
    CatalogIndex(const CatalogIndex&) = delete;
    CatalogIndex& operator=(const CatalogIndex&) = delete;

    // What the catalog list shows of the catalog called name (base name,
    // rewritten to the name the file system reports): its "cats" row is
    // appended when missing and brought up to date with StampCatalog, and its
    // figures are read back (see CatalogFigures). Raises FileException when
    // the catalog must be read and cannot be.
    CatalogFigures RefreshCatalog(std::string& name);

    // Brings the row of a catalog that was just written up to date from
    // views already at hand, without reading the file back: its stamp from
    // the file, its figures from dirs and info. Returns its row index, or -1
    // when the file is not there.
    int32_t RecordWrittenCatalog(std::string& name, const View& dirs, const View& info);

    // Drops every "cats" row whose name + ".rvc" is not among catalogFiles
    // (exactly, or ignoring letter case when no other row has the listed
    // file's own spelling), walking from the last row to the first.
    void RemoveStaleRows(const std::vector<std::string>& catalogFiles);

    // The main window's placement as stored: the bytes of prefs row 0 "b"
    // (a 22-byte block when one was saved; empty when none was).
    std::string Placement() const;
    // Stores bytes as the window placement, kept at the next Commit.
    void SetPlacement(std::string_view bytes);

    // The sizes in pixels the window's file dialogs last had (the save
    // dialog in prefs row 1 "i", the root chooser in row 2 "i", as width
    // times 65536 plus height; the window's design leaves those cells
    // unused); {0, 0} when none was stored.
    enum class Dialog { kSaveFile = 1, kRootChooser = 2 };
    std::pair<int, int> DialogSize(Dialog dialog) const;
    // Stores a size, kept at the next Commit; {0, 0} forgets it.
    void SetDialogSize(Dialog dialog, std::pair<int, int> size);

    // Writes the index. Returns false, with the reason in *why, when the
    // index could not be written because another process holds or changed it
    // (the caller says so and goes on) or when it lives in memory.
    bool Commit(std::string* why);

    bool InMemory() const { return readOnly_ || storage_ == nullptr; }
    // A one-time remark for the user (index kept in memory, damaged index
    // renamed), empty when there is nothing to say.
    const std::string& Notice() const { return notice_; }

  private:
    // The "cats" row of the catalog called name: the row of exactly that
    // name, else one that differs in letter case only and whose own
    // spelling names no catalog file; -1 when there is none.
    int32_t FindCatalogRow(const std::string& name) const;
    // The "cats" row of name, appended when missing and brought up to date.
    int32_t RefreshCatalogRow(std::string& name);
    // Disk size and free space of a "cats" row in kilobytes. A figure held as
    // 2^32-1 (a volume above 4 TiB) is computed from the catalog's "info"
    // once per run and kept in memory by catalog stamp.
    VolumeKilobytes RowKilobytes(int32_t row);

    std::string directory_;
    std::unique_ptr<Storage> storage_;  // read-only when the directory cannot be written
    bool readOnly_ = false;
    View cats_;
    View prefs_;
    std::string notice_;
    std::map<std::pair<std::string, int32_t>, VolumeKilobytes> largeVolumes_;
};

}  // namespace ravlin
