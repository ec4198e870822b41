// Find: criteria, matching, and the Find Next / Find Prev walk. See find.h.
#include "scan/find.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/posix/names.h"
#include "platform/posix/utf8.h"
#include "text/ascii.h"
#include "text/dos_date.h"
#include "text/path.h"

namespace ravlin {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal number at the start of text (stops at the first non-digit).
int32_t LeadingNumber(std::string_view text) {
    int32_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The integer value of a size text as the dialog reads it: an optional
// sign and digits, anything after them ignored, non-numeric text 0. Large
// values saturate rather than wrap.
int64_t SizeTextValue(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    int64_t value = 0;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
        if (value > (INT64_MAX / 1000 - 9) / 10) {
            value = INT64_MAX / 1000 - 1;
            break;
        }
        value = value * 10 + (text[pos] - '0');
    }
    return negative ? -value : value;
}

// The name of a row as stored, read without a copy when the engine can.
std::string_view StoredName(const Row& row, ValueBuffer& buffer) {
    buffer.Clear();
    Props().name(row).GetBytes(buffer);
    return std::string_view(reinterpret_cast<const char*>(buffer.Data()), buffer.Length());
}

}  // namespace

bool ParseFindDate(const std::string& text, int32_t* value) {
    DosDate date;
    if (text.size() == 6) {
        const int y = static_cast<int>(LeadingNumber(std::string_view(text).substr(0, 2)));
        date.year = y < 40 ? 2000 + y : 1900 + y;  // 00-39 are 2000-2039
        date.month = static_cast<int>(LeadingNumber(std::string_view(text).substr(2, 2)));
        date.day = static_cast<int>(LeadingNumber(std::string_view(text).substr(4, 2)));
    } else if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
            if (!IsDigit(text[i])) return false;
        }
        date.year = static_cast<int>(LeadingNumber(std::string_view(text).substr(0, 4)));
        date.month = static_cast<int>(LeadingNumber(std::string_view(text).substr(5, 2)));
        date.day = static_cast<int>(LeadingNumber(std::string_view(text).substr(8, 2)));
    } else {
        return false;
    }
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return false;
    // A bound outside the stored years still orders right against every
    // stored date.
    *value = date.Key();
    return true;
}

void ComputeCriteria(FindCriteria& c) {
    c.pattern = UpperCaseAscii(c.nameText);
    if (c.pattern.find_first_of("?*") == std::string::npos) c.pattern = "*" + c.pattern + "*";
    c.matcher = c.nameText.empty() ? NameMatcher()
                                   : NameMatcher(c.nameText,
                                                 c.regex ? NameMatcher::Syntax::kRegex
                                                         : NameMatcher::Syntax::kWildcard,
                                                 c.caseSensitive);
    if (!ParseFindDate(c.betweenText, &c.dateLow)) c.dateLow = 0;
    // An open upper bound is no bound at all: every DOS date is at most 65535.
    if (!ParseFindDate(c.andText, &c.dateHigh)) c.dateHigh = 65535;
    c.sizeLow = SizeTextValue(c.atLeastText) * 1000;
    c.sizeHigh = c.atMostText.empty() ? INT64_MAX : SizeTextValue(c.atMostText) * 1000 + 999;
    c.nameActive = !c.nameText.empty();
    c.dateActive = !c.betweenText.empty() || !c.andText.empty();
    c.sizeActive = !c.atLeastText.empty() || !c.atMostText.empty();
}

bool MatchesDateAndSize(const FindCriteria& c, uint64_t fullSize, uint16_t date) {
    if (c.dateActive && (date < c.dateLow || date > c.dateHigh)) return false;
    if (c.sizeActive) {
        const int64_t size = static_cast<int64_t>(std::min<uint64_t>(fullSize, INT64_MAX));
        if (size < c.sizeLow || size > c.sizeHigh) return false;
    }
    return true;
}

bool MatchesFileValues(const FindCriteria& c, std::string_view name, uint64_t fullSize,
                       uint16_t date) {
    if (c.nameActive && !c.matcher.Matches(name)) return false;
    return MatchesDateAndSize(c, fullSize, date);
}

bool MatchesFile(const FindCriteria& c, const Row& file) {
    const CatalogProperties& p = Props();
    thread_local ValueBuffer buffer;
    const std::string_view name = c.nameActive ? StoredName(file, buffer) : std::string_view();
    return MatchesFileValues(c, name, FullFileSize(file),
                             static_cast<uint16_t>(p.date(file).GetInt()));
}

bool MatchesDirectory(const FindCriteria& c, const Row& directory) {
    thread_local ValueBuffer buffer;
    return c.nameActive && c.matcher.Matches(StoredName(directory, buffer));
}

namespace {

// The tests of one search applied to the entries of a catalog, as both
// walks need them: the kind of entry, the name (or the whole path, kept for
// the directory whose entries are being tested) and the date and size.
class EntryTest {
  public:
    explicit EntryTest(const FindCriteria& criteria)
        : criteria_(criteria),
          files_(criteria.type != FindType::kDirectories),
          // Directories are hits by their name only: with no name pattern,
          // only when they alone are asked for.
          directories_(criteria.type != FindType::kFiles &&
                       (criteria.nameActive || criteria.type == FindType::kDirectories)) {}

    bool WantsFiles() const { return files_; }
    bool WantsDirectories() const { return directories_; }
    // Whether some file can be a hit without a name test.
    bool AnyTest() const { return AnyCriteria(criteria_) || !files_; }

    // Forgets the directory path kept for the last directory tested: the
    // next catalog's dirs view may sit where this one did, row for row.
    void NewCatalog() {
        pathDirs_ = nullptr;
        pathDir_ = -1;
    }

    // Whether the name (or path) of file name in directory dir matches.
    bool FileName(const View& dirs, int32_t dir, std::string_view name) {
        if (!files_) return false;
        if (!criteria_.nameActive) return true;
        if (!criteria_.matchPath) return criteria_.matcher.Matches(name);
        if (pathDir_ != dir || pathDirs_ != &dirs) {
            dirPath_ = DecodeName(DirectoryPath(dirs, dir));
            pathDir_ = dir;
            pathDirs_ = &dirs;
            // A text that the directory's path already contains is in the
            // path of every file below it.
            dirPathHolds_ =
                criteria_.matcher.IsTextToContain() && criteria_.matcher.Matches(dirPath_);
        }
        if (dirPathHolds_) return true;
        const std::size_t m = criteria_.matcher.IsTextToContain() ? criteria_.nameText.size() : 0;
        if (m > 0 && criteria_.matcher.BytesDecide(dirPath_) &&
            criteria_.matcher.BytesDecide(name)) {
            // The text is not in the directory's path, so it can only stand
            // across its end or in the name: test that stretch alone.
            const std::size_t keep = std::min(dirPath_.size(), m - 1);
            path_.assign(dirPath_, dirPath_.size() - keep, keep);
            path_ += name;
            return criteria_.matcher.ByteHolds(path_);
        }
        path_ = dirPath_;
        if (IsValidUtf8(name))
            path_ += name;
        else
            path_ += DecodeName(name);
        return criteria_.matcher.Matches(path_);
    }

    bool File(const View& dirs, int32_t dir, const Row& file) {
        if (!FileName(dirs, dir, criteria_.nameActive ? StoredName(file, buffer_) : "")) {
            return false;
        }
        return DateAndSize(file);
    }

    bool DateAndSize(const Row& file) const {
        return MatchesDateAndSize(criteria_, FullFileSize(file),
                                  static_cast<uint16_t>(Props().date(file).GetInt()));
    }

    // Whether some file of a directory's stored files is a hit. The names
    // are tested where the file holds them when it can.
    bool AnyFile(const View& dirs, int32_t dir, const View& files) {
        const int32_t count = files.GetSize();
        std::string_view column;
        if (files_ && criteria_.nameActive && !criteria_.matchPath &&
            files.GetStringBytes(Props().name, &column)) {
            bool any = false;
            criteria_.matcher.ForEachMatch(column, count, [&](int32_t f, std::string_view) {
                any = any || DateAndSize(files[f]);
            });
            return any;
        }
        for (int32_t f = 0; f < count; ++f) {
            if (File(dirs, dir, files[f])) return true;
        }
        return false;
    }

    // False when no file of a directory can be a hit by the names read
    // straight from the catalog file, before its files are built; true
    // when some may be (or the names cannot be read so).
    bool MaybeAnyFile(const ValueRef& filesOfDir) const {
        if (!files_ || !criteria_.nameActive || criteria_.matchPath) return true;
        std::string_view column;
        int32_t count = 0;
        if (!filesOfDir.PeekNestedStrings(Props().name, &column, &count)) return true;
        bool any = false;
        criteria_.matcher.ForEachMatch(column, count,
                                       [&](int32_t, std::string_view) { any = true; });
        return any;
    }

    // Whether directory row dir is a hit; name is its stored name.
    bool Directory(const View& dirs, int32_t dir, std::string_view name) const {
        if (!directories_) return false;
        if (!criteria_.nameActive) return true;
        // A directory's whole path is what DirectoryPath gives for it.
        if (criteria_.matchPath)
            return criteria_.matcher.Matches(DecodeName(DirectoryPath(dirs, dir)));
        return criteria_.matcher.Matches(name);
    }

    bool Directory(const View& dirs, int32_t dir) {
        return directories_ && Directory(dirs, dir, StoredName(dirs[dir], buffer_));
    }

  private:
    const FindCriteria& criteria_;
    const bool files_;
    const bool directories_;
    ValueBuffer buffer_;
    const View* pathDirs_ = nullptr;
    int32_t pathDir_ = -1;
    std::string dirPath_;
    bool dirPathHolds_ = false;
    std::string path_;
};

// The state of one Find Next or Find Prev run.
class SearchCursor {
  public:
    SearchCursor(FindHost& host, const FindCriteria& criteria, const CatalogOpener& open)
        : host_(host), criteria_(criteria), open_(open), test_(criteria) {}

    bool Run(bool forward);

  private:
    // Makes catalog index c current, reusing the window's open catalog.
    void EnterCatalog(int32_t c);
    // Moves to the next (or previous) catalog that has directories.
    void StepCatalog(bool forward);
    // The files of directory d in display order; empty when some test is
    // active and no file can match (then nothing is sorted).
    View FilesOf(int32_t d);
    bool AtStart() const { return catalog_ == startCatalog_ && dir_ == startDir_; }
    bool Hit(int32_t file);
    bool Miss();

    FindHost& host_;
    const FindCriteria& criteria_;
    const CatalogOpener& open_;
    EntryTest test_;

    int32_t startCatalog_ = -1;
    int32_t startDir_ = -1;
    int32_t startFile_ = -1;

    int32_t catalog_ = -1;
    std::string fileName_;
    View dirs_;
    CatalogViews opened_;  // a catalog the search opened itself
    int32_t dir_ = -1;
};

void SearchCursor::EnterCatalog(int32_t c) {
    catalog_ = c;
    test_.NewCatalog();
    fileName_ = host_.CatalogItem(c);
    opened_ = CatalogViews();
    if (fileName_ == host_.OpenCatalogName()) {
        dirs_ = host_.OpenCatalogDirs();
        return;
    }
    try {
        opened_ = open_(fileName_);
        dirs_ = opened_.dirs;
    } catch (const std::exception& error) {
        host_.CatalogUnreadable(fileName_, error.what());
        opened_ = CatalogViews();
        dirs_ = View();
    }
}

void SearchCursor::StepCatalog(bool forward) {
    const int32_t count = std::max<int32_t>(1, host_.CatalogCount());
    do {
        int32_t next = catalog_;
        if (!criteria_.onlyThisCatalog) {
            next = forward ? (catalog_ + 1) % count : (catalog_ + count - 1) % count;
            host_.SelectCatalog(next);
        }
        EnterCatalog(next);
        // The starting catalog always has rows, so this ends.
    } while (dirs_.GetSize() == 0 && catalog_ != startCatalog_);
}

View SearchCursor::FilesOf(int32_t d) {
    const ValueRef filesOfDir = Props().files(dirs_[d]);
    if (test_.AnyTest() && !test_.MaybeAnyFile(filesOfDir)) return View();
    const View files = filesOfDir.GetView();
    if (test_.AnyTest() && !test_.AnyFile(dirs_, d, files)) return View();
    return FilesInDisplayOrder(files, host_.SortProperty(), host_.SortReversed());
}

bool SearchCursor::Hit(int32_t file) {
    host_.ShowHit(catalog_, dirs_, dir_, file);
    host_.EndWaitCursor();
    return true;
}

bool SearchCursor::Miss() {
    host_.SelectCatalog(startCatalog_);
    host_.EndWaitCursor();
    host_.Beep();
    return false;
}

bool SearchCursor::Run(bool forward) {
    startCatalog_ = host_.SelectedCatalog();
    if (startCatalog_ < 0 || host_.CurrentDir() < 0 || host_.FilesDir() < 0) {
        host_.Beep();
        return false;
    }
    host_.BeginWaitCursor();
    startDir_ = host_.FilesDir();
    startFile_ = host_.SelectedFile();
    catalog_ = startCatalog_;
    fileName_ = host_.OpenCatalogName();
    dirs_ = host_.OpenCatalogDirs();
    dir_ = startDir_;
    if (dirs_.GetSize() <= dir_) return Miss();
    View files = host_.DisplayedFiles();

    if (forward) {
        int32_t f = startFile_ + 1;
        bool left = false;
        for (;;) {
            const int32_t count = files.GetSize();
            for (; f < count; ++f) {
                if (!test_.File(dirs_, dir_, files[f])) continue;
                if (left && AtStart() && f >= startFile_) return Miss();
                return Hit(f);
            }
            if (left && AtStart()) return Miss();
            if (host_.KeyPressed()) return Miss();
            left = true;
            ++dir_;
            if (dir_ >= dirs_.GetSize()) {
                // The root row's name is never a candidate on entering a catalog.
                StepCatalog(true);
                dir_ = 0;
            } else if (test_.Directory(dirs_, dir_)) {
                return Hit(-1);
            }
            files = FilesOf(dir_);
            f = 0;
        }
    }

    int32_t f;
    bool left;
    if (startFile_ >= 0) {
        f = startFile_ - 1;
        left = false;
    } else {
        // Nothing selected: start with the previous directory row. Before
        // row 0 comes the previous catalog, as everywhere else in the walk;
        // wrapping to the last row of the same catalog would make Find Prev
        // alternate between a catalog's root and its last hit for ever.
        if (dir_ > 0) {
            --dir_;
        } else {
            StepCatalog(false);
            dir_ = dirs_.GetSize() - 1;
        }
        files = FilesOf(dir_);
        f = files.GetSize() - 1;
        left = true;
    }
    for (;;) {
        for (; f >= 0; --f) {
            if (!test_.File(dirs_, dir_, files[f])) continue;
            if (left && AtStart() && f <= startFile_) return Miss();
            return Hit(f);
        }
        if (left && AtStart()) return Miss();
        if (host_.KeyPressed()) return Miss();
        if (test_.Directory(dirs_, dir_)) return Hit(-1);
        left = true;
        --dir_;
        if (dir_ < 0) {
            StepCatalog(false);
            dir_ = dirs_.GetSize() - 1;
        }
        files = FilesOf(dir_);
        f = files.GetSize() - 1;
    }
}

// A hit of one directory, kept until the directory's hits are sorted into
// the display order on "name": the name ignoring letter case, then the tie
// key (the file's row is its stored position).
struct HitEntry : FileTieKey {
    uint32_t nameOffset;
    uint32_t nameLength;
};

}  // namespace

void FindHost::SetCatalogs(std::vector<std::string> catalogs) {
    catalogs_ = std::move(catalogs);
    selectedCatalog_ = -1;
    openCatalogName_.clear();
    openCatalogDirs_ = View();
    currentDir_ = -1;
    filesDir_ = -1;
    displayed_ = View();
    selectedFile_ = -1;
}

void FindHost::SetSortOrder(SortKey key, bool reversed) {
    sortKey_ = key;
    sortReversed_ = reversed;
}

void FindHost::SelectCatalog(int32_t index) {
    selectedCatalog_ = index;
    ShowCatalogSelection();
}

void FindHost::StandAt(int32_t index, const View& dirs) {
    selectedCatalog_ = index;
    openCatalogName_ = catalogs_[index];
    openCatalogDirs_ = dirs;
    currentDir_ = -1;
    filesDir_ = -1;
    StandInDirectory(dirs.GetSize() > 0 ? 0 : -1);
}

void FindHost::StandInDirectory(int32_t dir) {
    currentDir_ = dir;
    filesDir_ = dir;
    displayed_ = dir < 0 ? View()
                         : FilesInDisplayOrder(Props().files(openCatalogDirs_[dir]).GetView(),
                                               sortKey_, sortReversed_);
    selectedFile_ = -1;
}

void FindHost::ShowHit(int32_t catalog, const View& dirs, int32_t dir, int32_t file) {
    if (catalogs_[catalog] != openCatalogName_) StandAt(catalog, dirs);
    selectedCatalog_ = catalog;
    if (dir != filesDir_) StandInDirectory(dir);
    currentDir_ = dir;
    selectedFile_ = file;
}

void FindHost::CatalogUnreadable(const std::string&, const std::string&) {}

bool FindNext(FindHost& host, const FindCriteria& criteria, const CatalogOpener& open) {
    return SearchCursor(host, criteria, open).Run(true);
}

bool FindPrev(FindHost& host, const FindCriteria& criteria, const CatalogOpener& open) {
    return SearchCursor(host, criteria, open).Run(false);
}

namespace {

// The walk of ForEachFindHit over one catalog's directories.
class HitWalk {
  public:
    HitWalk(const FindCriteria& criteria, const std::function<bool(const FindHit&)>& hit)
        : criteria_(criteria), test_(criteria), hit_(hit), countOnly_(!hit) {}

    // Reports the hits of one catalog; false when the callback stopped.
    bool Catalog(int32_t catalog, const View& dirs);
    uint64_t Total() const { return total_; }

  private:
    bool Directory(int32_t catalog, const View& dirs, int32_t dir);
    bool FilesOf(int32_t catalog, const View& dirs, int32_t dir);

    const FindCriteria& criteria_;
    EntryTest test_;
    const std::function<bool(const FindHit&)>& hit_;
    const bool countOnly_;
    uint64_t total_ = 0;

    ValueBuffer buffer_;
    std::string names_;
    std::vector<HitEntry> hits_;
};

bool HitWalk::Directory(int32_t catalog, const View& dirs, int32_t dir) {
    const std::string_view name = StoredName(dirs[dir], buffer_);
    if (!test_.Directory(dirs, dir, name)) return true;
    ++total_;
    if (countOnly_) return true;
    const FindHit h{catalog, dir, -1, &dirs, name.data(), static_cast<uint32_t>(name.size()), 0, 0};
    return hit_(h);
}

bool HitWalk::FilesOf(int32_t catalog, const View& dirs, int32_t dir) {
    const CatalogProperties& p = Props();
    const bool dateOrSize = criteria_.dateActive || criteria_.sizeActive;
    const ValueRef filesOfDir = p.files(dirs[dir]);
    std::string_view peeked;
    int32_t peekedCount = 0;
    if (criteria_.nameActive && !criteria_.matchPath &&
        filesOfDir.PeekNestedStrings(p.name, &peeked, &peekedCount)) {
        // The names straight from the catalog file: the directory's files
        // are built only when a name matched and more than a count is asked.
        if (!dateOrSize && countOnly_) {
            criteria_.matcher.ForEachMatch(peeked, peekedCount,
                                           [&](int32_t, std::string_view) { ++total_; });
            return true;
        }
        bool any = false;
        criteria_.matcher.ForEachMatch(peeked, peekedCount,
                                       [&](int32_t, std::string_view) { any = true; });
        if (!any) return true;
    }
    const View files = filesOfDir.GetView();
    const int32_t count = files.GetSize();
    hits_.clear();
    names_.clear();
    bool columnsRead = false;
    bool wholeColumns = false;
    std::span<const int32_t> sizes, sizes2g, dates;
    // A file whose name (or path) matched: the date and size tests, then
    // the hit.
    auto accept = [&](int32_t f, std::string_view name) {
        if (!dateOrSize && countOnly_) {
            ++total_;
            return;
        }
        if (!columnsRead) {
            // The candidates' sizes and dates, each column decoded once.
            columnsRead = true;
            wholeColumns = files.GetInts(p.size, &sizes) && files.GetInts(p.size2g, &sizes2g) &&
                           files.GetInts(p.date, &dates);
        }
        int32_t size, size2g, date;
        if (wholeColumns) {
            const auto at = static_cast<std::size_t>(f);
            size = sizes[at];
            size2g = sizes2g[at];
            date = dates[at];
        } else {
            const Row file = files[f];
            size = p.size(file).GetInt();
            size2g = p.size2g(file).GetInt();
            date = p.date(file).GetInt();
        }
        if (dateOrSize &&
            !MatchesDateAndSize(criteria_, FullFileSize(size, size2g), static_cast<uint16_t>(date)))
            return;
        if (countOnly_) {
            ++total_;
            return;
        }
        HitEntry entry;
        entry.size = size;
        entry.date = date;
        entry.size2g = size2g;
        entry.position = static_cast<uint32_t>(f);
        entry.nameOffset = static_cast<uint32_t>(names_.size());
        entry.nameLength = static_cast<uint32_t>(name.size());
        hits_.push_back(entry);
        names_.append(name);
    };
    auto visit = [&](int32_t f, std::string_view name) {
        if (test_.FileName(dirs, dir, name)) accept(f, name);
    };
    std::string_view column;
    if (!criteria_.nameActive && countOnly_) {
        for (int32_t f = 0; f < count; ++f) accept(f, std::string_view());
    } else if (!files.GetStringBytes(p.name, &column)) {
        for (int32_t f = 0; f < count; ++f) visit(f, StoredName(files[f], buffer_));
    } else if (criteria_.nameActive && !criteria_.matchPath) {
        // The names are tested where the file holds them, the whole column
        // at once.
        criteria_.matcher.ForEachMatch(column, count, accept);
    } else {
        ForEachStoredString(column, count, visit);
    }
    if (hits_.empty()) return true;
    auto nameOf = [&](const HitEntry& e) {
        return std::string_view(names_.data() + e.nameOffset, e.nameLength);
    };
    std::sort(hits_.begin(), hits_.end(), [&](const HitEntry& a, const HitEntry& b) {
        if (const int r = CompareNoCase(nameOf(a), nameOf(b)); r != 0) return r < 0;
        return BeforeAmongEqualNames(a, b);
    });
    for (const HitEntry& e : hits_) {
        ++total_;
        const FindHit h{catalog,
                        dir,
                        static_cast<int32_t>(e.position),
                        &dirs,
                        names_.data() + e.nameOffset,
                        e.nameLength,
                        FullFileSize(e.size, e.size2g),
                        static_cast<uint16_t>(e.date)};
        if (!hit_(h)) return false;
    }
    return true;
}

bool HitWalk::Catalog(int32_t catalog, const View& dirs) {
    test_.NewCatalog();
    const int32_t dirCount = dirs.GetSize();
    for (int32_t d = 0; d < dirCount; ++d) {
        // The root row's name is the scan root, never a candidate.
        if (d > 0 && test_.WantsDirectories() && !Directory(catalog, dirs, d)) return false;
        if (test_.WantsFiles() && !FilesOf(catalog, dirs, d)) return false;
    }
    return true;
}

}  // namespace

uint64_t ForEachFindHit(
    const FindCriteria& criteria, const std::vector<std::string>& catalogFiles,
    const std::function<bool(const FindHit&)>& hit,
    const std::function<void(const std::string&, const std::string&)>& unreadable,
    const std::string& directory, const CatalogOpener& open) {
    HitWalk walk(criteria, hit);
    for (int32_t c = 0; c < static_cast<int32_t>(catalogFiles.size()); ++c) {
        CatalogViews views;
        try {
            views = open(JoinPath(directory, catalogFiles[c]));
        } catch (const std::exception& error) {
            unreadable(catalogFiles[c], error.what());
            continue;
        }
        if (!walk.Catalog(c, views.dirs)) break;
    }
    return walk.Total();
}

}  // namespace ravlin
