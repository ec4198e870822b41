/*
 * Tests the space map from its parts up: the squarified tiling on bare sizes, the grouping of file
 * names, then whole maps. The map tests share one path: directory rows become a View, then totals
 * and a tree, and from these a SpaceLayout whose flat array of cells is walked through firstChild
 * and childCount. ExpectNestedCells holds the rules that do not depend on the sizes chosen, while
 * the tests add figures worked out from their own rows. Rectangles are floating point, so most
 * geometry is compared with a tolerance.
 */
#include "catalog/space_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "catalog/tests/catalog_builder.h"

namespace ravlin {
namespace {

// On each axis the shared span runs from the larger start to the smaller end, and is negative when
// the rectangles lie apart. Both spans must be positive before they are multiplied: gaps of -2 and
// -3 would otherwise pass for an overlap of 6.
double OverlapArea(const LayoutRect& a, const LayoutRect& b) {
    const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

bool Inside(const LayoutRect& inner, const LayoutRect& outer) {
    // Edges added up from fractions can land a rounding error past the bounds, so each side may
    // overshoot by this much.
    constexpr double kSlack = 1e-6;
    return inner.x >= outer.x - kSlack && inner.y >= outer.y - kSlack &&
           inner.x + inner.width <= outer.x + outer.width + kSlack &&
           inner.y + inner.height <= outer.y + outer.height + kSlack;
}

// One input of the tiling test. The name only labels failures; the sizes run from largest to
// smallest and must not sum to zero, because the test divides by their sum.
struct SquarifyCase {
    const char* name;
    std::vector<uint64_t> sizes;
    LayoutRect bounds;
};

// Right areas, no cell outside, no two overlapping and a full total together prove a tiling; a gap
// or an overlap breaks at least one of them.
TEST(SquarifiedLayoutTest, TilesTheBoundsWithAreasProportionalToTheSizes) {
    const SquarifyCase cases[] = {
        {"the classic example", {6, 6, 4, 3, 2, 2, 1}, {0, 0, 6, 4}},
        {"one item", {42}, {10, 20, 300, 200}},
        {"tall bounds", {50, 30, 20}, {0, 0, 40, 900}},
        {"equal sizes", {1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 90, 90}},
        {"one giant and dust", {1000000, 3, 2, 1}, {0, 0, 640, 480}},
        {"zeros at the end", {5, 3, 0, 0}, {0, 0, 100, 50}},
        {"sizes above 4 GiB", {uint64_t{7} << 32, uint64_t{5} << 32, 12345}, {0, 0, 800, 600}},
    };
    for (const SquarifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<LayoutRect> rects = SquarifiedLayout(c.sizes, c.bounds);
        ASSERT_EQ(rects.size(), c.sizes.size());
        // The uint64_t start value makes accumulate add in 64 bits. A plain 0 would add in int and
        // lose the sizes above 4 GiB.
        const double sum =
            static_cast<double>(std::accumulate(c.sizes.begin(), c.sizes.end(), uint64_t{0}));
        double covered = 0;
        for (size_t i = 0; i < rects.size(); ++i) {
            // For the tall bounds the area is 40 x 900 = 36000 and the sum 100, so size 50 should
            // get 18000.
            const double expected = c.bounds.Area() * static_cast<double>(c.sizes[i]) / sum;
            EXPECT_NEAR(rects[i].Area(), expected, 1.0) << i;
            // The tolerance of 1.0 above would let a sliver through, so a zero size is held to an
            // area of exactly 0.
            if (c.sizes[i] == 0) {
                EXPECT_EQ(rects[i].Area(), 0) << i;
            }
            EXPECT_TRUE(Inside(rects[i], c.bounds)) << i;
            for (size_t j = 0; j < i; ++j)
                EXPECT_LT(OverlapArea(rects[i], rects[j]), 1e-6) << i << j;
            covered += rects[i].Area();
        }
        // The tolerance grows with the map: about 0.3 for 640 x 480, but 0.000024 for 6 x 4.
        EXPECT_NEAR(covered, c.bounds.Area(), 1e-6 * c.bounds.Area());
    }
}

TEST(SquarifiedLayoutTest, FirstRowOfTheClassicExampleIsTwoSquarishCells) {
    // 6 and 6 share a column of width 3 along the short side; adding 4 would
    // make the row's worst aspect ratio worse.
    const std::vector<uint64_t> sizes{6, 6, 4, 3, 2, 2, 1};
    // The bounds have area 24, the same as the sum, so areas equal sizes. The first two fill 12 of
    // it: a column 12 / 4 = 3 wide with cells 6 / 3 = 2 tall, ratio 1.5. With the 4 added, the
    // column would be 4 wide and that cell 1 tall, ratio 4.
    const std::vector<LayoutRect> rects = SquarifiedLayout(sizes, {0, 0, 6, 4});
    EXPECT_DOUBLE_EQ(rects[0].width, 3);
    EXPECT_DOUBLE_EQ(rects[0].height, 2);
    EXPECT_DOUBLE_EQ(rects[1].y, 2);
    EXPECT_DOUBLE_EQ(rects[2].x, 3);
    // Squarified cells stay near square, unlike strips of the same sizes.
    for (const LayoutRect& r : rects) {
        // The larger of the two quotients is the aspect ratio whichever side is longer.
        EXPECT_LT(std::max(r.width / r.height, r.height / r.width), 3.0);
    }
}

// The cases are sizes that sum to zero, bounds without width, and no sizes at all. A share
// computed as 0 / 0 would fail here too, since NaN does not equal 0.
TEST(SquarifiedLayoutTest, NothingToShowGivesEmptyRectangles) {
    for (const auto& [sizes, bounds] : std::vector<std::pair<std::vector<uint64_t>, LayoutRect>>{
             {{0, 0}, {0, 0, 10, 10}}, {{3, 2}, {0, 0, 0, 10}}, {{}, {0, 0, 10, 10}}}) {
        for (const LayoutRect& r : SquarifiedLayout(sizes, bounds)) EXPECT_EQ(r.Area(), 0);
    }
}

// The name without a dot, the one ending in a dot and the one whose only dot comes first all fall
// to kOther, as do extensions that are not known.
TEST(SpaceGroupTest, ExtensionsInAnyCaseNameTheirGroup) {
    const std::pair<const char*, SpaceGroup> cases[] = {
        {"beach.JPG", SpaceGroup::kPictures},  {"a.tar.gz", SpaceGroup::kArchives},
        {"film.mkv", SpaceGroup::kVideo},      {"song.Flac", SpaceGroup::kAudio},
        {"plan.docx", SpaceGroup::kDocuments}, {"main.cpp", SpaceGroup::kCode},
        {"Makefile", SpaceGroup::kOther},      {"trailing.", SpaceGroup::kOther},
        {".bashrc", SpaceGroup::kOther},       {"x.averylongext", SpaceGroup::kOther},
        {"unknown.xyz", SpaceGroup::kOther},
    };
    for (const auto& [name, group] : cases) EXPECT_EQ(GroupOfFileName(name), group) << name;
}

// A map's invariants: every cell inside its parent's room, siblings apart,
// no cell for zero bytes.
void ExpectNestedCells(const SpaceLayout& layout) {
    const std::vector<SpaceCell>& cells = layout.Cells();
    for (const SpaceCell& cell : cells) {
        // Children are held to the content rectangle, not the cell's whole rectangle, so they may
        // not cover its label strip.
        const LayoutRect room = layout.ContentRect(cell);
        // A cell's children are one unbroken run of the array; a leaf has childCount 0 and skips
        // the loop.
        for (uint32_t c = cell.firstChild; c < cell.firstChild + cell.childCount; ++c) {
            EXPECT_GT(cells[c].bytes, 0u);
            EXPECT_EQ(cells[c].depth, cell.depth + 1);
            EXPECT_TRUE(Inside(cells[c].rect, room)) << c;
            for (uint32_t d = cell.firstChild; d < c; ++d)
                EXPECT_LT(OverlapArea(cells[c].rect, cells[d].rect), 1e-6) << c << " " << d;
        }
    }
}

TEST(SpaceLayoutTest, NestsDirectoriesAndFilesByTheirSizes) {
    // The number after each name is the row of the parent directory. The files come to 1,000,000
    // bytes: 600,000 in the movie and 400,000 below photos.
    const View dirs = test::BuildDirs({
        {"/data", 0, {{"movie.mkv", 600000}, {"empty.txt", 0}}},
        {"photos", 0, {{"beach.jpg", 300000}, {"sea.png", 100000}}},
        {"nothing", 0, {{"zero.bin", 0}}},
    });
    const DirTotals totals = ComputeDirTotals(dirs);
    const DirectoryTree tree(dirs);
    const SpaceLayout layout(dirs, totals, tree, 0, {200, 100, 12, 30});
    ExpectNestedCells(layout);

    const std::vector<SpaceCell>& cells = layout.Cells();
    ASSERT_EQ(cells[0].childCount, 2u) << "the movie and photos; nothing of zero bytes";
    const SpaceCell& movie = cells[cells[0].firstChild];
    const SpaceCell& photos = cells[cells[0].firstChild + 1];
    EXPECT_EQ(movie.file, 0);
    EXPECT_EQ(movie.group, SpaceGroup::kVideo);
    // The share is taken of the full 200 x 100 map, so the expected 12000 also shows that the root
    // gives up no room to a strip.
    EXPECT_NEAR(movie.rect.Area(), 200 * 100 * 0.6, 1.0);
    EXPECT_EQ(photos.dir, 1);
    EXPECT_EQ(photos.group, SpaceGroup::kDirectory);
    EXPECT_TRUE(layout.HasLabelStrip(photos));
    ASSERT_EQ(photos.childCount, 2u);
    const SpaceCell& beach = cells[photos.firstChild];
    EXPECT_EQ(beach.group, SpaceGroup::kPictures);
    // 300,000 of the 400,000 bytes is 0.75, measured against the room below the strip because only
    // that is shared out.
    EXPECT_NEAR(beach.rect.Area() / layout.ContentRect(photos).Area(), 0.75, 1e-9);

    // The innermost cell under a point.
    const LayoutRect& b = beach.rect;
    EXPECT_EQ(layout.CellAt(b.x + b.width / 2, b.y + b.height / 2), photos.firstChild);
    const LayoutRect strip = photos.rect;
    // Two units below the top edge of photos the point is in its label strip, where no child lies,
    // so the directory's own cell answers.
    EXPECT_EQ(layout.CellAt(strip.x + strip.width / 2, strip.y + 2), cells[0].firstChild + 1);
    EXPECT_EQ(layout.CellAt(-1, 5), -1);
    // The map covers x from 0 up to but not including 200, so its right edge is already outside.
    EXPECT_EQ(layout.CellAt(200, 5), -1);
}

TEST(SpaceLayoutTest, GathersEntriesBelowAPixelIntoOneCell) {
    // 10,050,000 bytes on 10,000 pixels are about 1,005 bytes a pixel. A 10-byte file would get a
    // hundredth of a pixel, but the 5,000 together get about 50.
    std::vector<test::FileRow> files{{"big.iso", 10'000'000}};
    for (int i = 0; i < 5000; ++i) files.push_back({"tiny" + std::to_string(i) + ".txt", 10});
    const View dirs = test::BuildDirs({{"/", 0, files}});
    const DirTotals totals = ComputeDirTotals(dirs);
    const DirectoryTree tree(dirs);
    const SpaceLayout layout(dirs, totals, tree, 0, {100, 100, 0, 0});
    ExpectNestedCells(layout);
    const std::vector<SpaceCell>& cells = layout.Cells();
    ASSERT_EQ(cells[0].childCount, 2u);
    const SpaceCell& small = cells[cells[0].firstChild + 1];
    EXPECT_EQ(small.group, SpaceGroup::kSmallItems);
    EXPECT_EQ(small.itemCount, 5000u);
    EXPECT_EQ(small.bytes, 50000u);
    EXPECT_EQ(small.file, -1);
}

TEST(SpaceLayoutTest, CellsStayBoundedByThePixelsOfTheMap) {
    // 200 directories of 500 files each in a map of 50 x 40 pixels: the
    // directories too small to open are never read, and no file below a
    // pixel gets a cell of its own.
    std::vector<test::DirRow> rows{{"/big", 0, {}}};
    for (int d = 1; d <= 200; ++d) {
        // Rows 1 to 10 sit under the root and the later ones under one of those ten: d = 11 goes
        // to row 2, d = 20 to row 1.
        test::DirRow row{"d" + std::to_string(d), d <= 10 ? 0 : 1 + d % 10, {}};
        for (int f = 0; f < 500; ++f)
            row.files.push_back({"f" + std::to_string(f), static_cast<uint64_t>(1 + f % 7)});
        rows.push_back(row);
    }
    const View dirs = test::BuildDirs(rows);
    const DirTotals totals = ComputeDirTotals(dirs);
    const DirectoryTree tree(dirs);
    const SpaceLayout layout(dirs, totals, tree, 0, {50, 40, 0, 0});
    ExpectNestedCells(layout);
    size_t fileCells = 0;
    for (const SpaceCell& cell : layout.Cells()) {
        if (cell.file >= 0) {
            ++fileCells;
            EXPECT_GE(cell.rect.Area(), 1.0);
        }
    }
    // File cells cover at least one pixel each and do not overlap, so there cannot be more of them
    // than the map has pixels.
    EXPECT_LE(fileCells, 50u * 40u);
    EXPECT_LT(layout.Cells().size(), 2u * 50 * 40);
}

TEST(SpaceLayoutTest, AZoomedMapStartsAtItsDirectory) {
    const View dirs = test::BuildDirs({
        {"/", 0, {{"a.mp3", 5}}},
        {"music", 0, {{"b.mp3", 7}, {"c.ogg", 3}}},
    });
    const DirTotals totals = ComputeDirTotals(dirs);
    const DirectoryTree tree(dirs);
    const SpaceLayout layout(dirs, totals, tree, 1, {60, 30, 10, 20});
    ASSERT_FALSE(layout.Cells().empty());
    EXPECT_EQ(layout.Cells()[0].dir, 1);
    // Only the 7 + 3 bytes of music count; the root's own a.mp3 is outside the zoomed map.
    EXPECT_EQ(layout.Cells()[0].bytes, 10u);
    ASSERT_EQ(layout.Cells()[0].childCount, 2u);
    EXPECT_EQ(layout.Cells()[1].group, SpaceGroup::kAudio);
    // The catalog has rows 0 and 1 only. A start row that does not exist gives a map without
    // cells.
    EXPECT_TRUE(SpaceLayout(dirs, totals, tree, 5, {60, 30, 0, 0}).Cells().empty());
}

}  // namespace
}  // namespace ravlin
