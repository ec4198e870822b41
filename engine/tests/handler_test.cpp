// The memory handlers and the comparison rules shared by both families.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/handler.h"
#include "engine/table.h"

namespace ravlin {
namespace {

// Reduces a comparison result to -1, 0 or 1, for handlers whose result is checked for its sign
// alone.
int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Takes ownership of the raw pointer from the factory. An unknown letter yields an empty pointer,
// so callers that dereference the result must pass a known one.
std::unique_ptr<Handler> Make(char type) {
    return std::unique_ptr<Handler>(CreateHandler(type));
}

// Packs a number into its value bytes. T sets the width, so it must match the column type under
// test, such as int32_t for 'I'.
template <typename T>
ValueBuffer Scalar(T v) {
    ValueBuffer b;
    ScalarToValue(v, b);
    return b;
}

// The terminating zero is not counted: "Apple" becomes 5 bytes.
ValueBuffer Text(const char* s) {
    return ValueBuffer(s, static_cast<uint32_t>(std::strlen(s)));
}

TEST(HandlerTest, FactoryKnowsTheSixLetters) {
    for (char type : std::string("IFDSBVifdsbv")) EXPECT_NE(nullptr, Make(type)) << type;
    // The explicit length 3 keeps the embedded zero, so type 0 is tried as well.
    for (char type : std::string("?X\0", 3)) EXPECT_EQ(nullptr, Make(type)) << int(type);
}

TEST(HandlerTest, DefaultsFollowTheType) {
    struct Case {
        char type;
        uint32_t length;
    };
    for (Case c : {Case{'I', 4}, {'F', 4}, {'D', 8}, {'S', 0}, {'B', 0}, {'V', sizeof(void*)}}) {
        // Starting from four junk bytes shows that ClearValue replaces old content, even where the
        // default is zero bytes long.
        ValueBuffer out("junk", 4);
        Make(c.type)->ClearValue(out);
        EXPECT_EQ(c.length, out.Length()) << c.type;
        for (uint32_t i = 0; i < out.Length(); ++i) EXPECT_EQ(0, out.Data()[i]);
    }
}

TEST(HandlerTest, ComparisonRules) {
    struct Case {
        char type;
        ValueBuffer stored;
        ValueBuffer probe;
        int expected;  // exact result, not only its sign
    };
    const double nan = std::nan("");
    // NaN compares equal to everything. "a_b" sorts before "aab" because case folds to lower: '_'
    // is 95 and 'a' is 97, while 'A' would be 65. Bytes compare unsigned over the common length
    // first, so ff beats 02 although its value is shorter; on a tie the length difference is the
    // result, as in 0 - 3 = -3.
    const Case cases[] = {
        {'I', Scalar<int32_t>(-5), Scalar<int32_t>(3), -1},
        {'I', Scalar<int32_t>(7), Scalar<int32_t>(7), 0},
        {'I', Scalar<int32_t>(INT32_MAX), Scalar<int32_t>(INT32_MIN), 1},
        {'F', Scalar<float>(1.5f), Scalar<float>(0.5f), 1},
        {'F', Scalar<float>(static_cast<float>(nan)), Scalar<float>(1.0f), 0},
        {'D', Scalar<double>(-0.25), Scalar<double>(0.25), -1},
        {'D', Scalar<double>(nan), Scalar<double>(nan), 0},
        {'S', Text("Apple"), Text("apple"), 0},
        {'S', Text("a_b"), Text("aab"), -1},
        {'B', ValueBuffer("\x01\x02", 2), ValueBuffer("\x01", 1), 1},
        {'B', ValueBuffer("\x01", 1), ValueBuffer("\x01\x02", 2), -1},
        {'B', ValueBuffer("\x01\xff", 2), ValueBuffer("\x01\x02\x03", 3), 1},
        {'B', ValueBuffer("", 0), ValueBuffer("abc", 3), -3},
    };
    for (const Case& c : cases) {
        auto handler = Make(c.type);
        handler->InsertValues(0, c.stored, 1);
        int result = handler->Compare(0, c.probe);
        if (c.type == 'S') result = Sign(result);
        EXPECT_EQ(c.expected, result) << c.type;
    }
}

TEST(HandlerTest, InsertSetGetAndRemoveKeepRowOrder) {
    auto handler = Make('D');
    handler->InsertValues(0, Scalar(1.0), 2);
    // Inserting at row 1 pushes the second 1.0 to row 4, which the next call overwrites.
    handler->InsertValues(1, Scalar(2.5), 3);  // 1.0 2.5 2.5 2.5 1.0
    handler->SetBytes(4, Scalar(9.0));
    handler->RemoveValues(2, 1);  // 1.0 2.5 2.5 9.0
    const double expected[] = {1.0, 2.5, 2.5, 9.0};
    ValueBuffer out;
    for (int i = 0; i < 4; ++i) {
        handler->GetBytes(i, out);
        EXPECT_EQ(expected[i], ScalarFromValue<double>(out)) << i;
    }
}

TEST(HandlerTest, StringsAndBytesStartEmptyAndHoldTheirOwnCopies) {
    for (char type : {'S', 'B'}) {
        auto handler = Make(type);
        ValueBuffer empty;
        handler->InsertValues(0, empty, 3);
        ValueBuffer out;
        handler->GetBytes(1, out);
        EXPECT_EQ(0u, out.Length());

        std::string value(100, 'x');
        handler->SetBytes(1, ValueBuffer(value.data(), 100));
        // The same length fits the string's existing storage, so a handler that had kept a pointer
        // into it would now read 'y'.
        value.assign(100, 'y');
        handler->GetBytes(1, out);
        ASSERT_EQ(100u, out.Length());
        EXPECT_EQ('x', out.Data()[99]);
    }
}

TEST(HandlerTest, ViewHandlerKeepsNestedSequencesAlive) {
    auto handler = Make('V');
    // A plain pointer that adds no reference; it stays valid only while the view or a handler row
    // holds the sequence.
    Sequence* nested;
    {
        View view;
        IntProperty("handler_alive")(view[view.Add(IntProperty("handler_alive")[4])]).SetInt(5);
        nested = view.GetSequence();
        ValueBuffer ref;
        SequenceToValue(nested, ref);
        handler->InsertValues(0, ref, 2);
        // One reference from the view and one from each of the two rows.
        EXPECT_EQ(3, nested->RefCount());
    }
    // Only the handler's two rows hold it now.
    EXPECT_EQ(2, nested->RefCount());
    ValueBuffer out;
    handler->GetBytes(1, out);
    EXPECT_EQ(nested, SequenceFromValue(out));
    // The temporary View drops its reference at the end of the statement, so the later count is
    // unaffected.
    EXPECT_EQ(1, View(nested).GetSize());

    ValueBuffer none;
    handler->ClearValue(none);
    // Overwriting row 0 with the null reference releases what it held, leaving row 1 as sole
    // owner.
    handler->SetBytes(0, none);
    EXPECT_EQ(1, nested->RefCount());
    // A row that holds a sequence sorts after the null reference.
    EXPECT_EQ(1, Sign(handler->Compare(1, none)));
    handler->RemoveValues(1, 1);  // the last reference: destroyed here (ASan checks)
}

}  // namespace
}  // namespace ravlin
