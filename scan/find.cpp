// Find: criteria, matching, and the Find Next / Find Prev walk. See find.h.
#include "scan/find.h"

#include <algorithm>
#include <cstring>

#include "platform/posix/names.h"
#include "scan/wildcard.h"
#include "text/ascii.h"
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

bool HasNonAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

// The name as the pattern is matched against: ASCII letters in upper case.
// A pattern typed with letters beyond ASCII is UTF-8, so a name that is not
// valid UTF-8 (a catalog written on Windows) is first decoded the way it is
// shown; an ASCII pattern matches the stored bytes alike either way, so the
// common case copies no more than it must.
void UpperInto(std::string& out, const char* name, uint32_t length, bool decode) {
    const std::string_view stored(name, length);
    if (decode)
        UpperCaseAsciiInto(out, DecodeName(stored));
    else
        UpperCaseAsciiInto(out, stored);
}

bool NameMatches(const FindCriteria& criteria, const std::string& name) {
    thread_local std::string upper;
    UpperInto(upper, name.data(), static_cast<uint32_t>(name.size()),
              HasNonAscii(criteria.pattern));
    return WildcardMatch(criteria.pattern, upper);
}

}  // namespace

bool ParseFindDate(const std::string& text, int32_t* value) {
    int32_t year;
    int32_t month;
    int32_t day;
    if (text.size() == 6) {
        const int32_t y = LeadingNumber(std::string_view(text).substr(0, 2));
        month = LeadingNumber(std::string_view(text).substr(2, 2));
        day = LeadingNumber(std::string_view(text).substr(4, 2));
        year = y - 80;
        if (year < -40) year += 100;  // 00-39 are 2000-2039
    } else if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
            if (!IsDigit(text[i])) return false;
        }
        year = LeadingNumber(std::string_view(text).substr(0, 4)) - 1980;
        month = LeadingNumber(std::string_view(text).substr(5, 2));
        day = LeadingNumber(std::string_view(text).substr(8, 2));
    } else {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    *value = year * 512 + month * 32 + day;
    return true;
}

void ComputeCriteria(FindCriteria& c) {
    c.pattern = UpperCaseAscii(c.nameText);
    if (c.pattern.find_first_of("?*") == std::string::npos) c.pattern = "*" + c.pattern + "*";
    if (!ParseFindDate(c.betweenText, &c.dateLow)) c.dateLow = 0;
    // An open upper bound is no bound at all: every DOS date is at most 65535.
    if (!ParseFindDate(c.andText, &c.dateHigh)) c.dateHigh = 65535;
    c.sizeLow = SizeTextValue(c.atLeastText) * 1000;
    c.sizeHigh = c.atMostText.empty() ? INT64_MAX : SizeTextValue(c.atMostText) * 1000 + 999;
    c.nameActive = !c.nameText.empty();
    c.dateActive = !c.betweenText.empty() || !c.andText.empty();
    c.sizeActive = !c.atLeastText.empty() || !c.atMostText.empty();
}

bool MatchesFileValues(const FindCriteria& c, const char* upperName, uint32_t nameLength,
                       uint64_t fullSize, uint16_t date) {
    if (c.nameActive && !WildcardMatch(c.pattern, std::string_view(upperName, nameLength)))
        return false;
    if (c.dateActive && (date < c.dateLow || date > c.dateHigh)) return false;
    if (c.sizeActive) {
        const int64_t size = static_cast<int64_t>(std::min<uint64_t>(fullSize, INT64_MAX));
        if (size < c.sizeLow || size > c.sizeHigh) return false;
    }
    return true;
}

bool MatchesFile(const FindCriteria& c, const Row& file) {
    const CatalogProperties& p = Props();
    thread_local std::string upper;
    if (c.nameActive) {
        const std::string name = p.name(file).GetString();
        UpperInto(upper, name.data(), static_cast<uint32_t>(name.size()), HasNonAscii(c.pattern));
    } else {
        upper.clear();
    }
    return MatchesFileValues(c, upper.data(), static_cast<uint32_t>(upper.size()),
                             FullFileSize(file), static_cast<uint16_t>(p.date(file).GetInt()));
}

bool MatchesDirectory(const FindCriteria& c, const Row& directory) {
    return c.nameActive && NameMatches(c, Props().name(directory).GetString());
}

namespace {

// The state of one Find Next or Find Prev run.
class SearchCursor {
  public:
    SearchCursor(FindHost& host, const FindCriteria& criteria, const CatalogOpener& open)
        : host_(host), criteria_(criteria), open_(open) {}

    bool Run(bool forward);

  private:
    // Makes catalog index c current, reusing the window's open catalog.
    void EnterCatalog(int32_t c);
    // Moves to the next (or previous) catalog that has directories.
    void StepCatalog(bool forward);
    // The files of directory d in display order; empty when some test is
    // active and no file can match (then nothing is sorted).
    View FilesOf(int32_t d) const;
    bool AtStart() const { return catalog_ == startCatalog_ && dir_ == startDir_; }
    bool Hit(int32_t file);
    bool Miss();

    FindHost& host_;
    const FindCriteria& criteria_;
    const CatalogOpener& open_;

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

View SearchCursor::FilesOf(int32_t d) const {
    const View files = Props().files(dirs_[d]).GetView();
    if (AnyCriteria(criteria_)) {
        bool any = false;
        const int32_t count = files.GetSize();
        for (int32_t f = 0; f < count && !any; ++f) any = MatchesFile(criteria_, files[f]);
        if (!any) return View();
    }
    return FilesInDisplayOrder(files, host_.SortProperty(), host_.SortReversed());
}

bool SearchCursor::Hit(int32_t file) {
    host_.OpenCatalog(fileName_);
    host_.ShowTreeAt(dir_);
    host_.ShowFilesOf(dir_);
    if (file >= 0) host_.SelectFile(file);
    host_.UpdateFileStatus();
    if (file >= 0)
        host_.FocusFileList();
    else
        host_.FocusDirectoryList();
    host_.RepaintFileList();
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
                if (!MatchesFile(criteria_, files[f])) continue;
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
            } else if (MatchesDirectory(criteria_, dirs_[dir_])) {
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
            if (!MatchesFile(criteria_, files[f])) continue;
            if (left && AtStart() && f <= startFile_) return Miss();
            return Hit(f);
        }
        if (left && AtStart()) return Miss();
        if (host_.KeyPressed()) return Miss();
        if (MatchesDirectory(criteria_, dirs_[dir_])) return Hit(-1);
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

// Whether the name, upper-cased (ASCII letters only), contains the
// upper-case literal: the substring test of a "*text*" pattern, without
// copying the name.
bool ContainsUpper(const char* name, uint32_t length, const std::string& literal) {
    const std::size_t m = literal.size();
    if (m == 0) return true;
    if (length < m) return false;
    const char first = literal[0];
    const char firstLower = AsciiLower(first);
    const std::size_t last = length - m;
    for (std::size_t i = 0; i <= last; ++i) {
        if (name[i] != first && name[i] != firstLower) continue;
        std::size_t k = 1;
        while (k < m && AsciiUpper(name[i + k]) == literal[k]) ++k;
        if (k == m) return true;
    }
    return false;
}

uint64_t FullSize(int32_t size, int32_t size2g) {
    if (size2g <= 0) return static_cast<uint32_t>(size);
    return (static_cast<uint64_t>(size2g) << 31) | (static_cast<uint32_t>(size) & 0x7FFFFFFFu);
}

// The display order on "name" for the hits of one directory: the name
// ignoring letter case, then the other properties, then stored order.
struct HitEntry {
    int32_t file;
    int32_t size;
    int32_t date;
    int32_t size2g;
    uint32_t nameOffset;
    uint32_t nameLength;
};

}  // namespace

bool FindNext(FindHost& host, const FindCriteria& criteria, const CatalogOpener& open) {
    return SearchCursor(host, criteria, open).Run(true);
}

bool FindPrev(FindHost& host, const FindCriteria& criteria, const CatalogOpener& open) {
    return SearchCursor(host, criteria, open).Run(false);
}

uint64_t ForEachFindHit(
    const FindCriteria& criteria, const std::vector<std::string>& catalogFiles,
    const std::function<bool(const FindHit&)>& hit,
    const std::function<void(const std::string&, const std::string&)>& unreadable,
    const std::string& directory, const CatalogOpener& open) {
    const CatalogProperties& p = Props();
    // The name is tested first, on its own; the rest with a copy of the
    // criteria whose name test is off.
    FindCriteria dateAndSize = criteria;
    dateAndSize.nameActive = false;
    // A plain "*text*" pattern is a substring search, done without the
    // general matcher.
    std::string literal;
    bool substring = false;
    if (criteria.nameActive && criteria.pattern.size() >= 2 && criteria.pattern.front() == '*' &&
        criteria.pattern.back() == '*') {
        literal = criteria.pattern.substr(1, criteria.pattern.size() - 2);
        substring = literal.find_first_of("*?") == std::string::npos;
    }
    const bool countOnly = !hit;
    std::string upper;
    std::string names;
    std::vector<HitEntry> hits;
    ValueBuffer buffer;
    uint64_t total = 0;

    const bool decodeNames = HasNonAscii(criteria.pattern);
    if (decodeNames) substring = false;
    auto nameMatches = [&](const char* name, uint32_t length) {
        if (substring) return ContainsUpper(name, length, literal);
        UpperInto(upper, name, length, decodeNames);
        return WildcardMatch(criteria.pattern, upper);
    };

    for (int32_t c = 0; c < static_cast<int32_t>(catalogFiles.size()); ++c) {
        CatalogViews views;
        try {
            views = open(JoinPath(directory, catalogFiles[c]));
        } catch (const std::exception& error) {
            unreadable(catalogFiles[c], error.what());
            continue;
        }
        const View& dirs = views.dirs;
        const int32_t dirCount = dirs.GetSize();
        for (int32_t d = 0; d < dirCount; ++d) {
            const Row dir = dirs[d];
            if (d > 0 && criteria.nameActive) {
                buffer.Clear();
                p.name(dir).GetBytes(buffer);
                if (nameMatches(reinterpret_cast<const char*>(buffer.Data()), buffer.Length())) {
                    ++total;
                    const FindHit h{c,
                                    d,
                                    -1,
                                    &dirs,
                                    reinterpret_cast<const char*>(buffer.Data()),
                                    buffer.Length(),
                                    0,
                                    0};
                    if (!countOnly && !hit(h)) return total;
                }
            }
            const View files = p.files(dir).GetView();
            const int32_t count = files.GetSize();
            hits.clear();
            names.clear();
            for (int32_t f = 0; f < count; ++f) {
                const Row file = files[f];
                const char* name = "";
                uint32_t length = 0;
                if (criteria.nameActive) {
                    buffer.Clear();
                    p.name(file).GetBytes(buffer);
                    name = reinterpret_cast<const char*>(buffer.Data());
                    length = buffer.Length();
                    if (!nameMatches(name, length)) continue;
                }
                const int32_t size = p.size(file).GetInt();
                const int32_t size2g = p.size2g(file).GetInt();
                const int32_t date = p.date(file).GetInt();
                if (criteria.dateActive || criteria.sizeActive) {
                    if (!MatchesFileValues(dateAndSize, nullptr, 0, FullSize(size, size2g),
                                           static_cast<uint16_t>(date)))
                        continue;
                }
                if (countOnly) {
                    ++total;
                    continue;
                }
                if (!criteria.nameActive) {
                    buffer.Clear();
                    p.name(file).GetBytes(buffer);
                    name = reinterpret_cast<const char*>(buffer.Data());
                    length = buffer.Length();
                }
                hits.push_back(
                    {f, size, date, size2g, static_cast<uint32_t>(names.size()), length});
                names.append(name, length);
            }
            if (hits.empty()) continue;
            auto nameOf = [&](const HitEntry& e) {
                return std::string_view(names.data() + e.nameOffset, e.nameLength);
            };
            std::sort(hits.begin(), hits.end(), [&](const HitEntry& a, const HitEntry& b) {
                if (const int r = CompareNoCase(nameOf(a), nameOf(b)); r != 0) return r < 0;
                if (a.size != b.size) return a.size < b.size;
                if (a.date != b.date) return a.date < b.date;
                if (a.size2g != b.size2g) return a.size2g < b.size2g;
                return a.file < b.file;
            });
            for (const HitEntry& e : hits) {
                ++total;
                const uint64_t full = FullSize(e.size, e.size2g);
                const FindHit h{c,
                                d,
                                e.file,
                                &dirs,
                                names.data() + e.nameOffset,
                                e.nameLength,
                                full,
                                static_cast<uint16_t>(e.date)};
                if (!hit(h)) return total;
            }
        }
    }
    return total;
}

}  // namespace ravlin
