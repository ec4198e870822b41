// Find: criteria, matching, and the order and wrap-around of Find Next and
// Find Prev over several catalogs held in memory.
#include "scan/find.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "catalog/tests/catalog_builder.h"

namespace ravlin {
namespace {

using test::BuildDirs;
using test::Dos;

// Fills the five texts and then has ComputeCriteria derive the fields used for matching, such as
// the pattern and date bounds, so it must run after the last text is set. A text left empty sets
// no limit.
FindCriteria Criteria(std::string name, std::string between = "", std::string andText = "",
                      std::string atLeast = "", std::string atMost = "") {
    FindCriteria c;
    c.nameText = std::move(name);
    c.betweenText = std::move(between);
    c.andText = std::move(andText);
    c.atLeastText = std::move(atLeast);
    c.atMostText = std::move(atMost);
    ComputeCriteria(c);
    return c;
}

// Puts the one file into a built catalog under "/r", so the criteria are tested on a stored row as
// in a real search.
bool Matches(const FindCriteria& c, const std::string& name, uint64_t size, uint16_t date) {
    const View dirs = BuildDirs({{"/r", 0, {{name, size, date}}}});
    return MatchesFile(c, Props().files(dirs[0]).GetView()[0]);
}

// A DOS date packs into (year - 1980) * 512 + month * 32 + day, so 970307 gives 17 * 512 + 96 + 7
// = 8807. Two-digit years up to 39 fall in 20xx, those from 40 in 19xx.
TEST(FindCriteriaTest, DatesAsYymmddOrIsoAndTheirBounds) {
    struct Case {
        const char* text;
        bool valid;
        // Signed and wider than a stored date, because 400101 gives -20447.
        int32_t value;
    };
    const Case cases[] = {
        {"970307", true, Dos(1997, 3, 7)},
        {"000101", true, Dos(2000, 1, 1)},
        {"391231", true, Dos(2039, 12, 31)},
        {"400101", true, (40 - 80) * 512 + 32 + 1},  // 1940: before every DOS date
        {"2024-01-05", true, Dos(2024, 1, 5)},
        {"2107-12-31", true, Dos(2107, 12, 31)},
        {"97030", false, 0},
        {"971301", false, 0},
        {"970100", false, 0},
        {"2024-1-5", false, 0},
    };
    for (const Case& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(ParseFindDate(c.text, &value), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // Bounds that don't parse leave the date criterion active but open it to the whole 16-bit
    // range.
    const FindCriteria invalid = Criteria("", "971301", "9712");
    EXPECT_TRUE(invalid.dateActive);
    EXPECT_EQ(invalid.dateLow, 0);
    EXPECT_EQ(invalid.dateHigh, 65535);
}

TEST(FindCriteriaTest, NamesDatesAndSizes) {
    struct Case {
        FindCriteria criteria;
        std::string name;
        uint64_t size;
        uint16_t date;
        bool match;
    };
    // Without a wildcard the pattern may stand anywhere in the name; with one it must cover the
    // whole name. Sizes count in thousands of bytes, and the upper bound includes its whole
    // thousand: 1 to 1 accepts 1000 through 1999. The 5000000000 rows need 64-bit sizes, since cut
    // to 32 bits the size would be 705032704 and both results would flip.
    const Case cases[] = {
        {Criteria("read"), "README.TXT", 1, 0, true},
        {Criteria("read"), "Thread.doc", 1, 0, true},
        {Criteria("read*"), "Thread.doc", 1, 0, false},
        {Criteria("read*"), "readme", 1, 0, true},
        {Criteria("*.*"), "Makefile", 1, 0, false},
        {Criteria("*.*"), "a.b", 1, 0, true},
        {Criteria("?.txt"), "\xC3\xA9.txt", 1, 0, true},
        // A pattern typed in UTF-8 finds a Windows-1252 name as it is shown.
        {Criteria("R\xC3\x89SUM\xC3\x89"), "R\xC9SUM\xC9.DOC", 1, 0, true},
        {Criteria("*\xC3\x89.doc"), "R\xC9SUM\xC9.DOC", 1, 0, true},
        {Criteria("R\xC3\x89SUM\xC3\x89"), "R\xC3\x89SUM\xC3\x89.DOC", 1, 0, true},
        // Letters beyond ASCII ignore case too.
        {Criteria("r\xC3\xA9sum\xC3\xA9"), "R\xC9SUM\xC9.DOC", 1, 0, true},
        {Criteria("", "970101", "971231"), "x", 1, Dos(1997, 6, 1), true},
        {Criteria("", "970101", "971231"), "x", 1, Dos(1998, 1, 1), false},
        {Criteria("", "970101"), "x", 1, Dos(2050, 1, 1), true},  // after 2043 is not negative
        {Criteria("", "", "970101"), "x", 1, Dos(1997, 1, 1), true},
        {Criteria("", "", "970101"), "x", 1, Dos(1997, 1, 2), false},
        {Criteria("", "", "", "1", "1"), "x", 999, 0, false},
        {Criteria("", "", "", "1", "1"), "x", 1000, 0, true},
        {Criteria("", "", "", "1", "1"), "x", 1999, 0, true},
        {Criteria("", "", "", "1", "1"), "x", 2000, 0, false},
        {Criteria("", "", "", "4000000"), "x", 5000000000ull, 0, true},
        {Criteria("", "", "", "", "4000000"), "x", 5000000000ull, 0, false},
        {Criteria(""), "anything", 0, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Matches(c.criteria, c.name, c.size, c.date), c.match)
            << c.criteria.pattern << " " << c.name << " " << c.size;
    }
}

// The main window as Find sees it, over catalogs held in memory: what it
// adds to the position FindHost holds is the beeps, a key press and the
// catalogs selected on the way.
class FakeHost : public FindHost {
  public:
    // Keyed by the catalog's path as listed in kCatalogs; at() throws for a path that was not put
    // in.
    std::map<std::string, CatalogViews> files;
    int beeps = 0;
    bool keyPressed = false;
    // Keeps the catalogs passed on the way, which the final selection no longer shows once a
    // failed search has restored it.
    std::vector<int32_t> catalogsSelected;

    // The returned function holds a pointer to this host, so it must not outlive it.
    CatalogOpener Opener() {
        return [this](const std::string& path) { return files.at(path); };
    }
    // Stands at the root directory with no file selected: Find Next begins with the root's first
    // displayed file, Find Prev goes straight to the previous catalog.
    void Start(int32_t catalog) { StandAt(catalog, files.at(CatalogItem(catalog)).dirs); }
    // Where the window stands: "catalog:dir:file name" or "catalog:dir/".
    std::string Position() {
        std::string at = CatalogItem(SelectedCatalog()) + ":" + std::to_string(FilesDir());
        // A negative file index means the directory itself is the position. Otherwise it indexes
        // the displayed rows, whose order can differ from the stored one.
        if (SelectedFile() < 0) return at + "/";
        return at + ":" + Props().name(DisplayedFiles()[SelectedFile()]).GetString();
    }

    void ShowCatalogSelection() override { catalogsSelected.push_back(SelectedCatalog()); }
    bool KeyPressed() override { return keyPressed; }
    void Beep() override { ++beeps; }
};

const std::vector<std::string> kCatalogs = {"A.rvc", "B.rvc", "C.rvc"};

class FindWalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host_.SetCatalogs(kCatalogs);
        // x2 is stored before x1, so stored and displayed order differ. Catalog B has no match for
        // "x" and must be passed over, and xdir matches by its own name while holding no files.
        host_.files["A.rvc"].dirs = BuildDirs({{"/a", 0, {{"x2", 5, 0}, {"x1", 9, 0}, {"y", 1, 0}}},
                                               {"sub", 0, {{"x3", 1, 0}}},
                                               {"xdir", 0, {}}});
        host_.files["B.rvc"].dirs = BuildDirs({{"/b", 0, {{"none", 1, 0}}}});
        // C's root itself matches "x": only Find Prev may land on it.
        host_.files["C.rvc"].dirs = BuildDirs({{"/x", 0, {}}, {"d", 0, {{"xc", 1, 0}}}});
    }
    // Each step goes on from where the previous one left the host, so the result depends on the
    // Start before it.
    std::vector<std::string> Walk(bool forward, const FindCriteria& c, int steps) {
        std::vector<std::string> seen;
        for (int i = 0; i < steps; ++i) {
            const bool hit =
                forward ? FindNext(host_, c, host_.Opener()) : FindPrev(host_, c, host_.Opener());
            seen.push_back(hit ? host_.Position() : "beep");
        }
        return seen;
    }

    FakeHost host_;
};

TEST_F(FindWalkTest, FindNextVisitsFilesInDisplayOrderDirectoriesAndCatalogsAndWraps) {
    host_.Start(0);
    const FindCriteria c = Criteria("x");
    // Five hits make the full circle, and the sixth step is back at the first. Wrapping past the
    // last catalog does not beep, and C's matching root is not among the hits.
    EXPECT_THAT(Walk(true, c, 6), ::testing::ElementsAre("A.rvc:0:x1", "A.rvc:0:x2", "A.rvc:1:x3",
                                                         "A.rvc:2/", "C.rvc:1:xc", "A.rvc:0:x1"));
    EXPECT_EQ(host_.beeps, 0);
}

TEST_F(FindWalkTest, FindPrevMirrorsItAndMayLandOnACatalogRoot) {
    host_.Start(0);
    const FindCriteria c = Criteria("x");
    EXPECT_THAT(Walk(false, c, 7),
                ::testing::ElementsAre("C.rvc:1:xc", "C.rvc:0/", "A.rvc:2/", "A.rvc:1:x3",
                                       "A.rvc:0:x2", "A.rvc:0:x1", "C.rvc:1:xc"));
}

TEST_F(FindWalkTest, FindPrevFromARootHitGoesOnToThePreviousCatalog) {
    // A root hit leaves no file selected; the walk must not fall back to the
    // last row of the same catalog and alternate between two hits.
    host_.Start(2);
    const FindCriteria c = Criteria("x");
    EXPECT_THAT(Walk(false, c, 3), ::testing::ElementsAre("A.rvc:2/", "A.rvc:1:x3", "A.rvc:0:x2"));
}

TEST_F(FindWalkTest, TheOrderFollowsTheDisplayedSort) {
    // The larger file comes first: x1 with 9 bytes before x2 with 5, the reverse of the stored
    // order.
    host_.SetSortOrder(SortKey::Size, true);
    host_.Start(0);
    EXPECT_THAT(Walk(true, Criteria("x"), 2), ::testing::ElementsAre("A.rvc:0:x1", "A.rvc:0:x2"));
}

TEST_F(FindWalkTest, TheOnlyMatchSelectedBeepsAfterAFullCircleAndRestoresTheCatalog) {
    host_.Start(0);
    const FindCriteria c = Criteria("x3");
    EXPECT_THAT(Walk(true, c, 2), ::testing::ElementsAre("A.rvc:1:x3", "beep"));
    EXPECT_EQ(host_.SelectedCatalog(), 0);
    // Catalog 2 was selected on the way, so the beep came after a real search through the others
    // and not at once.
    EXPECT_THAT(host_.catalogsSelected, ::testing::Contains(2));

    FindCriteria only = Criteria("x3");
    only.onlyThisCatalog = true;
    // The first walk recorded other catalogs, which would fail the check below that nothing but
    // catalog 0 gets selected.
    host_.catalogsSelected.clear();
    EXPECT_THAT(Walk(true, only, 1), ::testing::ElementsAre("beep"));
    EXPECT_THAT(Walk(false, only, 1), ::testing::ElementsAre("beep"));
    EXPECT_THAT(host_.catalogsSelected, ::testing::Each(0));
}

TEST_F(FindWalkTest, AKeyPressOrNoPositionEndsWithABeep) {
    host_.Start(0);
    host_.keyPressed = true;
    // The only "xc" lies in catalog C, so the search has to leave A to reach it; the pending key
    // ends it first and the selection returns to A.
    EXPECT_THAT(Walk(true, Criteria("xc"), 1), ::testing::ElementsAre("beep"));
    EXPECT_EQ(host_.SelectedCatalog(), 0);
    // This host has no catalogs and was never started. Its map is empty too, so opening any path
    // would throw instead of beeping.
    FakeHost empty;
    EXPECT_FALSE(FindNext(empty, Criteria("x"), empty.Opener()));
    EXPECT_EQ(empty.beeps, 1);
}

TEST_F(FindWalkTest, ForEachFindHitListsWhatFindNextVisitsFromTheFirstCatalog) {
    std::vector<std::string> seen;
    // The host is not started here: the listing takes its own catalog list and begins at the first
    // one, using the host just to open catalogs and name them.
    const uint64_t count = ForEachFindHit(
        Criteria("x"), kCatalogs,
        [&](const FindHit& hit) {
            // A negative file marks a directory hit, written as Position() writes it so both walks
            // can be compared. The name is taken by its length, without relying on a terminator.
            seen.push_back(host_.CatalogItem(hit.catalog) + ":" + std::to_string(hit.dir) +
                           (hit.file < 0 ? "/" : ":" + std::string(hit.name, hit.nameLength)));
            return true;
        },
        [](const std::string&, const std::string&) {}, ".", host_.Opener());
    EXPECT_EQ(count, 5u);
    EXPECT_THAT(seen, ::testing::ElementsAre("A.rvc:0:x1", "A.rvc:0:x2", "A.rvc:1:x3", "A.rvc:2/",
                                             "C.rvc:1:xc"));
}

TEST_F(FindWalkTest, CountingAloneFindsWhatListingFinds) {
    // A directory hit whose own files match as well.
    host_.files["B.rvc"].dirs = BuildDirs({{"/b", 0, {}}, {"xd", 0, {{"x9", 1, 0}, {"y", 1, 0}}}});
    const auto noReport = [](const std::string&, const std::string&) {};
    uint64_t listed = 0;
    // The callback's result is always true, so the listing runs to the end while it counts.
    ForEachFindHit(
        Criteria("x"), kCatalogs, [&](const FindHit&) { return ++listed > 0; }, noReport, ".",
        host_.Opener());
    // The five hits of the usual catalogs plus two from B: the directory xd and its file x9.
    // Counting a matching directory without looking into it would give 6.
    EXPECT_EQ(listed, 7u);
    // With no callback the hits are just counted, and the total must equal the listed one.
    EXPECT_EQ(ForEachFindHit(Criteria("x"), kCatalogs, nullptr, noReport, ".", host_.Opener()), 7u);
}

}  // namespace
}  // namespace ravlin
