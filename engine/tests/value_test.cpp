// Value buffers and the engine's string comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/engine.h"

namespace ravlin {
namespace {

TEST(ValueBufferTest, CopyOfInlineValueUsesItsOwnInlineBytes) {
    const char bytes[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                            '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    // Sixteen bytes is the largest value that still fits inline.
    ValueBuffer source(bytes, 16, true);
    ValueBuffer copy(source);
    EXPECT_TRUE(copy.IsInline());
    EXPECT_FALSE(copy.Owned());
    // A copy that took over the pointer would point into the source and dangle once the source is
    // gone.
    EXPECT_NE(copy.Data(), source.Data());
    EXPECT_EQ(0, std::memcmp(copy.Data(), bytes, 16));
}

TEST(ValueBufferTest, CopyOfSeventeenBytesTakesAHeapBlock) {
    // Exactly 17 characters, one more than fits inline.
    const std::string text = "seventeen bytes!!";
    ValueBuffer source(text.data(), 17, true);
    EXPECT_TRUE(source.Owned());
    ValueBuffer copy(source);
    EXPECT_TRUE(copy.Owned());
    EXPECT_NE(copy.Data(), source.Data());
    EXPECT_EQ(text, std::string(reinterpret_cast<const char*>(copy.Data()), copy.Length()));
}

TEST(ValueBufferTest, CopyOfBorrowedBufferBorrowsTheSameBytes) {
    std::string text(300, 'x');
    // Without the third argument the buffer only points at the text, so the string must outlive it
    // and its copies.
    ValueBuffer borrowed(text.data(), 300);
    ValueBuffer copy(borrowed);
    EXPECT_EQ(copy.Data(), reinterpret_cast<const uint8_t*>(text.data()));
    EXPECT_FALSE(copy.Owned());
    ValueBuffer assigned;
    assigned = borrowed;
    EXPECT_EQ(assigned.Data(), borrowed.Data());
}

TEST(ValueBufferTest, SetLengthZeroedInlineAndOnTheHeap) {
    ValueBuffer buffer;
    buffer.SetLengthZeroed(5);
    EXPECT_TRUE(buffer.IsInline());
    EXPECT_EQ(5u, buffer.Length());
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(0, buffer.Data()[i]);
    buffer.SetLengthZeroed(300);
    EXPECT_TRUE(buffer.Owned());
    EXPECT_EQ(300u, buffer.Length());
    for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(0, buffer.Data()[i]);
}

TEST(ValueBufferTest, SelfAssignmentAndMovesKeepTheBytes) {
    std::string text(40, 'q');
    ValueBuffer owned(text.data(), 40, true);
    ValueBuffer& alias = owned;
    // Without the self check, Release() would free the block before it could be copied.
    owned = alias;
    EXPECT_EQ(40u, owned.Length());
    EXPECT_EQ('q', owned.Data()[39]);

    ValueBuffer small("abc", 3, true);
    ValueBuffer moved(std::move(small));
    EXPECT_TRUE(moved.IsInline());
    EXPECT_EQ('c', moved.Data()[2]);

    ValueBuffer movedHeap(std::move(owned));
    EXPECT_TRUE(movedHeap.Owned());
    // The heap block has changed hands, so the source is left empty.
    EXPECT_EQ(0u, owned.Length());
}

TEST(ValueBufferTest, MakeOwnedDetachesFromTheSource) {
    std::string text(20, 'a');
    ValueBuffer buffer(text.data(), 20);
    EXPECT_TRUE(buffer.Borrowed());
    buffer.MakeOwned();
    // The length stays the same, so the string can overwrite its characters in place; a buffer
    // still borrowing them would now read 'b'.
    text.assign(20, 'b');
    EXPECT_TRUE(buffer.Owned());
    EXPECT_EQ('a', buffer.Data()[0]);
}

}  // namespace
}  // namespace ravlin
