// Find: the search criteria of the Find dialog, matching files and
// directories against them, and the Find Next / Find Prev walk over the
// catalogs of the catalog list, their directories and their files.
//
// The walk works through a FindHost, which the main window (and the
// command line) implements: it reads the host's catalog list, position and
// display order, opens other catalogs read-only on its own while it
// searches, and shows a hit through the host's operations. It runs on the
// user-interface thread without pumping messages; once per directory it
// asks the host whether a key was pressed, and stops if so.
//
// ForEachFindHit is the same order as a plain pass, for the command line's
// `find`: every hit that Find Next would visit starting from the first
// catalog, without moving any selection, reading the views directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "engine/engine.h"
#include "scan/name_matcher.h"

namespace ravlin {

// Which entries a search reports.
enum class FindType { kFilesAndDirectories, kFiles, kDirectories };

struct FindCriteria {
    // The dialog's texts and check box, kept between uses.
    std::string nameText;
    std::string betweenText;  // yymmdd (the command line also takes YYYY-MM-DD)
    std::string andText;
    std::string atLeastText;  // thousands of bytes
    std::string atMostText;
    bool onlyThisCatalog = false;
    std::string currentCatalog;  // upper case, for the check box caption

    // What the command line adds: nameText as a regular expression, letter
    // case respected, the pattern tested against the whole path (the
    // directory's path and the name, as shown), and the kind of entry.
    bool regex = false;
    bool caseSensitive = false;
    bool matchPath = false;
    FindType type = FindType::kFilesAndDirectories;

    // Derived by ComputeCriteria.
    bool nameActive = false;
    bool dateActive = false;
    bool sizeActive = false;
    std::string pattern;           // upper case; "*text*" when the text has no wildcard
    NameMatcher matcher;           // nameText compiled
    int32_t dateLow = 0;           // inclusive DOS-date bounds; before 1980 is negative
    int32_t dateHigh = 65535;      // 65535: no upper bound
    int64_t sizeLow = 0;           // inclusive byte bounds
    int64_t sizeHigh = INT64_MAX;  // INT64_MAX: no upper bound
};

// Derives the flags, pattern, matcher and bounds from the five texts. An
// invalid date leaves that side open while the date test stays active; a
// non-numeric size reads 0. A regular expression that does not compile
// throws std::invalid_argument.
void ComputeCriteria(FindCriteria& criteria);

// A date text as a DOS-date bound: yymmdd (00-39 are 2000-2039, 40-99 are
// 1940-1999) or YYYY-MM-DD, month 1-12, day 1-31. False when not valid.
bool ParseFindDate(const std::string& text, int32_t* value);

inline bool AnyCriteria(const FindCriteria& c) {
    return c.nameActive || c.dateActive || c.sizeActive;
}

// Whether a file's date and size meet the active date and size tests.
bool MatchesDateAndSize(const FindCriteria& criteria, uint64_t fullSize, uint16_t date);
// Whether a file meets every active test; name is the stored name.
bool MatchesFileValues(const FindCriteria& criteria, std::string_view name, uint64_t fullSize,
                       uint16_t date);
// The same for a row of a "files" view.
bool MatchesFile(const FindCriteria& criteria, const Row& file);
// Whether a "dirs" row is a directory hit: only with a name pattern.
bool MatchesDirectory(const FindCriteria& criteria, const Row& directory);

// What Find needs of the window it searches from. The base class holds
// where the window stands, which a host keeps up to date as it navigates:
// the catalog list (catalog file names with ".rvc") and its selected item,
// the open catalog and its "dirs" view, the directory the directory list is
// built around and the one whose files the file list shows, those files in
// display order with the selected one, and the sort order. Find reads that
// position and moves it. What only a host can do is virtual: showing a hit
// (and a catalog selected on the way), noticing a key press, the beep, the
// wait cursor, and telling of a catalog that could not be read. The
// defaults suit a host without a screen: the hit becomes the position and
// nothing else happens.
class FindHost {
  public:
    virtual ~FindHost() = default;

    // Where the host stands. Items and rows are -1 when none is selected.
    int32_t CatalogCount() const { return static_cast<int32_t>(catalogs_.size()); }
    const std::string& CatalogItem(int32_t index) const { return catalogs_[index]; }
    int32_t SelectedCatalog() const { return selectedCatalog_; }
    const std::string& OpenCatalogName() const { return openCatalogName_; }  // "": none
    const View& OpenCatalogDirs() const { return openCatalogDirs_; }
    int32_t CurrentDir() const { return currentDir_; }
    int32_t FilesDir() const { return filesDir_; }
    const View& DisplayedFiles() const { return displayed_; }
    int32_t SelectedFile() const { return selectedFile_; }
    SortKey SortProperty() const { return sortKey_; }
    bool SortReversed() const { return sortReversed_; }

    // The catalog list; nothing is selected or open afterwards.
    void SetCatalogs(std::vector<std::string> catalogs);
    void SetSortOrder(SortKey key, bool reversed);
    // Selects catalog index in the list (without opening it) and shows that.
    void SelectCatalog(int32_t index);
    // Stands at the root of catalog index, open with the given "dirs" view:
    // its root directory shown, no file selected.
    void StandAt(int32_t index, const View& dirs);

    // A hit: catalog index, open with dirs, directory dir and row file of its
    // files in display order (-1 for a directory hit). The default makes that
    // the position; a window also shows it (and must leave the position the
    // same).
    virtual void ShowHit(int32_t catalog, const View& dirs, int32_t dir, int32_t file);
    // The catalog list's selection moved (SelectCatalog): a window shows it.
    virtual void ShowCatalogSelection() {}
    // True when a key was pressed since the search began (the host then
    // discards the pending keyboard input).
    virtual bool KeyPressed() { return false; }
    virtual void Beep() {}
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
    // A catalog met during the search could not be read; the search passes
    // over it. The host may tell the user (once per catalog).
    virtual void CatalogUnreadable(const std::string& fileName, const std::string& reason);

  protected:
    // Shows directory dir of the open catalog in the position: its files in
    // display order, none selected.
    void StandInDirectory(int32_t dir);

    std::vector<std::string> catalogs_;
    int32_t selectedCatalog_ = -1;
    std::string openCatalogName_;
    View openCatalogDirs_;
    int32_t currentDir_ = -1;
    int32_t filesDir_ = -1;
    View displayed_;
    int32_t selectedFile_ = -1;
    SortKey sortKey_ = SortKey::Name;
    bool sortReversed_ = false;
};

// Searches forwards (FindNext) or backwards (FindPrev) from the host's
// current position and shows the first hit. Without a hit (full circle, a
// key press, no position) the starting catalog is selected again and the
// host beeps. Returns whether there was a hit.
// Catalogs other than the open one are opened with open.
bool FindNext(FindHost& host, const FindCriteria& criteria,
              const CatalogOpener& open = ReadCatalogViews);
bool FindPrev(FindHost& host, const FindCriteria& criteria,
              const CatalogOpener& open = ReadCatalogViews);

// One hit of ForEachFindHit. For a directory hit, file is -1 and size and
// date are 0. Name and path bytes are only valid during the callback.
struct FindHit {
    int32_t catalog;  // index in the catalog list
    int32_t dir;      // "dirs" row
    int32_t file;     // row in the directory's "files" view (stored order), or -1
    const View* dirs;
    const char* name;  // the file's (or directory's) name
    uint32_t nameLength;
    uint64_t size;
    uint16_t date;
};

// Calls hit for every hit in Find Next's order starting from the first of
// catalogFiles (files in name order); returns false from hit to stop. With
// an empty hit function the hits are only counted.
// unreadable is called for a catalog that cannot be read (it is skipped).
// Returns the number of hits reported.
uint64_t ForEachFindHit(
    const FindCriteria& criteria, const std::vector<std::string>& catalogFiles,
    const std::function<bool(const FindHit&)>& hit,
    const std::function<void(const std::string&, const std::string&)>& unreadable,
    const std::string& directory = ".", const CatalogOpener& open = ReadCatalogViews);

}  // namespace ravlin
