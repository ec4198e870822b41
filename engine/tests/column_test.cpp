#include "engine/column.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "engine/file.h"
#include "engine/tests/persist_test_util.h"

namespace ravlin {
namespace {

std::vector<std::uint8_t> Contents(Column& column) {
    std::vector<std::uint8_t> bytes(column.Size());
    column.CopyOut(0, bytes.data(), column.Size());
    return bytes;
}

void Fill(Column& column, std::uint32_t offset, std::uint32_t count, std::uint8_t first) {
    for (std::uint32_t i = 0; i < count; ++i) {
        *column.WritePointer(offset + i) = static_cast<std::uint8_t>(first + i);
    }
}

// Every segment but the last used one is full and the gap stays below a
// segment: checked by walking the whole column piece by piece.
void ExpectPiecesInsideSegments(Column& column) {
    ColumnIterator it(&column, 0, column.Size());
    std::uint32_t seen = 0;
    while (it.Next()) {
        std::uint32_t physical =
            it.Offset() < column.GapPosition() ? it.Offset() : it.Offset() + column.GapSize();
        EXPECT_LE((physical & Column::kSegmentMask) + it.Length(), Column::kSegmentSize);
        seen += it.Length();
    }
    EXPECT_EQ(seen, column.Size());
    EXPECT_LT(column.GapSize(), Column::kSegmentSize);
}

TEST(ColumnTest, FetchBuildsBlocksFromTheFile) {
    TempDir dir;
    std::vector<std::uint8_t> bytes(100 + 10000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    std::string path = dir.Write("data", bytes);
    FileStrategy strategy;
    strategy.Open(path, false);

    Column column(&strategy);
    column.SetStored(100, 10000);
    EXPECT_FALSE(column.IsDirty());
    EXPECT_EQ(*column.ReadPointer(9999), bytes[100 + 9999]);
    // Unchanged bytes are read in place, in pieces cut where the segments
    // will be; the first change copies them into segments.
    EXPECT_TRUE(column.IsBorrowed());
    EXPECT_EQ(column.ContiguousAt(8192), 1808u);
    std::vector<std::uint8_t> expected(bytes.begin() + 100, bytes.end());
    EXPECT_EQ(Contents(column), expected);
    *column.WritePointer(0) = bytes[100];
    EXPECT_FALSE(column.IsBorrowed());
    EXPECT_EQ(column.NumSegmentEntries(), 3u);
    EXPECT_EQ(column.ContiguousAt(8192), 1808u);
    EXPECT_EQ(Contents(column), expected);

    Column exact(&strategy);
    exact.SetStored(8, 8192);
    exact.WritePointer(0);
    EXPECT_EQ(exact.NumSegmentEntries(), 3u);
    EXPECT_FALSE(exact.HasSegment(2));

    // A column that points past the end of the file: only another program
    // can have cut the file since the loader checked it.
    for (bool mapped : {true, false}) {
        strategy.mapFile = mapped;
        Column past(&strategy);
        past.SetStored(10000, 500);
        try {
            past.ReadPointer(0);
            FAIL() << "expected a FileException";
        } catch (const FileException& e) {
            EXPECT_EQ(e.cause(), FileException::Cause::changedOnDisk);
        }
    }
}

// Where the file is not mapped, columns that borrow from one block of the
// file keep it alive between them; a write to the file makes later fetches
// read it anew, while a column that still borrows keeps the bytes it had.
TEST(ColumnTest, BorrowedBytesOutliveTheBlockAndWritesReadAnew) {
    TempDir dir;
    std::vector<std::uint8_t> bytes(300, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    std::string path = dir.Write("data", bytes);
    FileStrategy strategy;
    strategy.mapFile = false;
    strategy.Open(path, true);

    Column first(&strategy), second(&strategy), third(&strategy);
    first.SetStored(10, 50);
    second.SetStored(100, 50);
    EXPECT_EQ(*first.ReadPointer(0), 10);
    EXPECT_EQ(*second.ReadPointer(49), 149);
    EXPECT_EQ(first.PieceAt(0, 1) + 90, second.PieceAt(0, 1));  // one block
    first.Release();

    std::uint8_t changed[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    strategy.Seek(100);
    strategy.Write(changed, 4);
    EXPECT_EQ(*second.ReadPointer(0), 100);
    third.SetStored(100, 50);
    EXPECT_EQ(*third.ReadPointer(0), 0xAA);
    first.SetStored(10, 50);
    EXPECT_EQ(*first.ReadPointer(0), 10);
}

// A mapped file: columns read in place from one mapping; bytes written past
// its end are read through a new mapping, and a column that still borrows
// from the old one keeps it.
TEST(ColumnTest, MappedColumnsFollowTheFileAsItGrows) {
    TempDir dir;
    std::vector<std::uint8_t> bytes(300, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    std::string path = dir.Write("data", bytes);
    FileStrategy strategy;
    strategy.Open(path, true);

    Column first(&strategy), second(&strategy);
    first.SetStored(10, 50);
    second.SetStored(100, 50);
    EXPECT_EQ(first.PieceAt(0, 1) + 90, second.PieceAt(0, 1));  // one mapping
    std::vector<std::uint8_t> tail(5000, 0x5A);
    strategy.Seek(300);
    strategy.Write(tail.data(), static_cast<std::uint32_t>(tail.size()));
    Column third(&strategy);
    third.SetStored(4000, 1300);
    EXPECT_EQ(*third.ReadPointer(1299), 0x5A);
    EXPECT_EQ(*first.ReadPointer(49), 59);
    std::vector<std::uint8_t> copy(50);
    second.CopyOut(0, copy.data(), 50);
    EXPECT_EQ(copy[0], 100);
}

// Another program that ignores the lock and shortens the file under a
// mapping: reads in place see zeros instead of killing the process, and the
// next fetch or copy out of the mapping reports the file as changed on disk.
TEST(ColumnTest, AFileShortenedUnderItsMappingIsReportedNotFatal) {
    TempDir dir;
    std::vector<std::uint8_t> bytes(64 * 1024, 7);
    std::string path = dir.Write("data", bytes);
    FileStrategy strategy;
    strategy.Open(path, false);
    Column early(&strategy), late(&strategy), copied(&strategy);
    early.SetStored(40000, 100);
    EXPECT_EQ(*early.ReadPointer(0), 7);
    ASSERT_EQ(::truncate(path.c_str(), 100), 0);

    EXPECT_EQ(*early.ReadPointer(0), 0);  // the lost page reads as zeros
    late.SetStored(50000, 10);
    try {
        late.ReadPointer(0);
        FAIL() << "expected a FileException";
    } catch (const FileException& e) {
        EXPECT_EQ(e.cause(), FileException::Cause::changedOnDisk);
    }
    std::vector<std::uint8_t> out(100);
    EXPECT_THROW(early.CopyOut(0, out.data(), 100), FileException);
}

TEST(ColumnTest, EmptyAndNewColumnsNeverTouchTheFile) {
    Column empty(nullptr);
    EXPECT_EQ(empty.ContiguousAt(0), 0u);
    EXPECT_EQ(empty.NumSegmentEntries(), 1u);
    EXPECT_FALSE(empty.HasSegment(0));

    Column fresh(nullptr);
    fresh.SetNew(8);
    EXPECT_TRUE(fresh.IsDirty());
    Fill(fresh, 0, 8, 1);
    EXPECT_EQ(Contents(fresh), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    Column zeroed(nullptr);
    zeroed.SetZeroed(5000);
    EXPECT_EQ(Contents(zeroed), std::vector<std::uint8_t>(5000, 0));
}

TEST(ColumnTest, InsertInTheMiddleOpensAGapAfterTheNewBytes) {
    Column column(nullptr);
    column.SetNew(4096);
    std::vector<std::uint8_t> model(4096);
    for (std::uint32_t i = 0; i < 4096; ++i) {
        model[i] = static_cast<std::uint8_t>(i);
        *column.WritePointer(i) = model[i];
    }
    column.InsertBytes(2000, 10);
    Fill(column, 2000, 10, 200);
    std::vector<std::uint8_t> inserted{200, 201, 202, 203, 204, 205, 206, 207, 208, 209};
    model.insert(model.begin() + 2000, inserted.begin(), inserted.end());
    EXPECT_EQ(column.Size(), 4106u);
    EXPECT_EQ(column.GapPosition(), 2010u);
    EXPECT_EQ(column.GapSize(), 4086u);
    EXPECT_EQ(Contents(column), model);
    ExpectPiecesInsideSegments(column);

    column.RemoveBytes(0, column.Size());
    EXPECT_EQ(column.Size(), 0u);
    column.InsertBytes(0, 3);
    Fill(column, 0, 3, 9);
    EXPECT_EQ(Contents(column), (std::vector<std::uint8_t>{9, 10, 11}));
}

TEST(ColumnTest, IteratorStopsAtTheGap) {
    Column column(nullptr);
    column.SetNew(100);
    Fill(column, 0, 100, 0);
    column.InsertBytes(40, 5);
    ColumnIterator it(&column, 30, 60);
    ASSERT_TRUE(it.Next());
    EXPECT_EQ(it.Offset(), 30u);
    EXPECT_EQ(it.Length(), 15u);
    ASSERT_TRUE(it.Next());
    EXPECT_EQ(it.Offset(), 45u);
    EXPECT_EQ(it.Length(), 15u);
    EXPECT_FALSE(it.Next());
}

// Random inserts and removes, near each other and far apart, against a
// plain vector.
TEST(ColumnTest, RandomEditsMatchAPlainVector) {
    std::mt19937 random(12345);
    Column column(nullptr);
    std::vector<std::uint8_t> model;
    std::uint32_t cursor = 0;
    for (int step = 0; step < 3000; ++step) {
        std::uint32_t size = static_cast<std::uint32_t>(model.size());
        bool near = random() % 4 != 0;
        std::uint32_t at = near ? std::min(cursor, size) : random() % (size + 1);
        if (model.size() < 40000 && (random() % 3 != 0 || size == 0)) {
            std::uint32_t count = random() % 3 == 0 ? random() % 9000 : random() % 40;
            column.InsertBytes(at, count);
            std::vector<std::uint8_t> bytes(count);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
            column.CopyIn(at, bytes.data(), count);
            model.insert(model.begin() + at, bytes.begin(), bytes.end());
            cursor = at + count;
        } else {
            std::uint32_t count = std::min<std::uint32_t>(
                size - at, random() % 3 == 0 ? random() % 9000 : random() % 40);
            column.RemoveBytes(at, count);
            model.erase(model.begin() + at, model.begin() + at + count);
            cursor = at;
        }
        ASSERT_EQ(column.Size(), model.size()) << "step " << step;
        if (step % 50 == 0) {
            ASSERT_EQ(Contents(column), model) << "step " << step;
            ExpectPiecesInsideSegments(column);
        }
    }
    column.CloseGap();
    EXPECT_EQ(Contents(column), model);
    EXPECT_EQ(column.NumSegmentEntries(), model.size() / 4096 + 1);
}

TEST(ColumnTest, OnlyTenColumnsOfAFileKeepAGap) {
    FileStrategy strategy;
    std::vector<std::unique_ptr<Column>> columns;
    for (int i = 0; i < 11; ++i) {
        columns.push_back(std::make_unique<Column>(&strategy));
        columns.back()->SetNew(100);
        columns.back()->InsertBytes(50, 1);
        EXPECT_GT(columns.back()->GapSize(), 0u);
    }
    // The first column's gap closes at the next update after the eleventh.
    EXPECT_GT(columns[0]->GapSize(), 0u);
    columns[5]->InsertBytes(10, 1);
    EXPECT_EQ(columns[0]->GapSize(), 0u);
    for (int i = 1; i < 11; ++i) EXPECT_GT(columns[i]->GapSize(), 0u) << i;
    // Destroying listed columns leaves no dangling entry behind.
    columns.clear();
    Column later(&strategy);
    later.SetNew(10);
    later.InsertBytes(5, 1);
}

TEST(ColumnTest, SaveAtWritesAndReleaseRefetches) {
    TempDir dir;
    std::string path = dir.Write("data", std::vector<std::uint8_t>(20, 0xEE));
    FileStrategy strategy;
    strategy.Open(path, true);
    Column column(&strategy);
    column.SetNew(5);
    Fill(column, 0, 5, 1);
    column.SaveAt(12);
    EXPECT_FALSE(column.IsDirty());
    EXPECT_EQ(column.Position(), 12u);
    column.Release();
    EXPECT_FALSE(column.IsFetched());
    EXPECT_EQ(Contents(column), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(dir.Read("data")[12], 1);
}

}  // namespace
}  // namespace ravlin
