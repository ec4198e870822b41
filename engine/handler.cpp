// The handler base, the comparisons shared by both handler families, and
// the six memory handlers.
#include "engine/handler.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/sequence.h"

namespace ravlin {

// The destructor is virtual, so deleting any handler through a Handler pointer also runs
// ViewHandler's destructor, which gives its references back.
Handler::~Handler() = default;

void Handler::Define(Sequence*, int, const Property& prop) {
    propertyId = prop.Id();
}

// Empty because the six memory handlers have nothing to check after a load; formats such as
// BytesFormat override it to check the column they were given.
void Handler::AfterLoad() {}

void Handler::ByteOrderHook() {}

// Null means there is no plain integer array, so a caller has to read row by row instead.
// StringBytes signals the same with false and leaves both out parameters untouched.
const int32_t* Handler::IntArray() {
    return nullptr;
}

bool Handler::StringBytes(const uint8_t**, uint32_t*) {
    return false;
}

int32_t Handler::GetInt(int32_t row) {
    ValueBuffer value;
    GetBytes(row, value);
    return ScalarFromValue<int32_t>(value);
}

// Reads row b into a buffer and lets the virtual Compare hold row a against it, so the sign is
// that of a relative to b. The buffer may refer to row b's own storage, so Compare must not change
// the table.
int Handler::CompareRows(int32_t a, int32_t b) {
    ValueBuffer value;
    GetBytes(b, value);
    return Compare(a, value);
}

// Uses comparisons because a subtraction could overflow: for a = -2147483648 and b = 1 the
// difference does not fit in 32 bits, while this gives -1.
int CompareInts(int32_t a, int32_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// When either side is NaN both tests are false and the result is 0, the same as for equal values;
// 0.0 and -0.0 also give 0.
int CompareFloats(float a, float b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareDoubles(double a, double b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareBytes(const void* a, uint32_t aLength, const void* b, uint32_t bLength) {
    uint32_t n = std::min(aLength, bLength);
    // An empty value may come with a null pointer, which memcmp must not be given even for a
    // length of zero.
    if (n > 0) {
        int result = std::memcmp(a, b, n);
        if (result != 0) return result < 0 ? -1 : 1;
    }
    // With an equal common part the shorter value sorts first: "ab" against "abcd" gives 2 - 4 =
    // -2, so callers may rely only on the sign. The subtraction is done in 64 bits because
    // unsigned 32-bit lengths would wrap to 4294967294 here.
    int64_t difference = static_cast<int64_t>(aLength) - static_cast<int64_t>(bLength);
    // Lengths can differ by more than an int holds; a difference of 4000000000 becomes 2147483647
    // and keeps its sign.
    difference = std::clamp<int64_t>(difference, -std::numeric_limits<int>::max(),
                                     std::numeric_limits<int>::max());
    return static_cast<int>(difference);
}

// Orders by identity, not by content: two sequences with equal rows still differ. std::less gives
// a consistent order for unrelated pointers, which a plain < does not promise, and null is a valid
// argument.
int CompareSequences(const Sequence* a, const Sequence* b) {
    if (a == b) return 0;
    return std::less<const Sequence*>()(a, b) ? -1 : 1;
}

namespace {

// Integers and floats: one array entry per row, four bytes each.
template <typename T, int (*CompareFn)(T, T)>
class ScalarHandler : public Handler {
  public:
    // The default is sizeof(T) zero bytes, four for integers and floats and eight for doubles,
    // which reads back as 0.
    void ClearValue(ValueBuffer& out) override { out.SetLengthZeroed(sizeof(T)); }

    void GetBytes(int32_t row, ValueBuffer& out) override { ScalarToValue(values[row], out); }

    // The row is not range-checked here or in the other accessors, so it must already exist.
    void SetBytes(int32_t row, const ValueBuffer& value) override {
        values[row] = ScalarFromValue<T>(value);
    }

    int Compare(int32_t row, const ValueBuffer& value) override {
        return CompareFn(values[row], ScalarFromValue<T>(value));
    }

    int CompareRows(int32_t a, int32_t b) override { return CompareFn(values[a], values[b]); }

    // The pointer goes straight into the array: SetBytes shows through it, and inserting or
    // removing rows can invalidate it.
    const int32_t* IntArray() override {
        if constexpr (std::is_same_v<T, int32_t>) {
            return values.data();
        } else {
            return nullptr;
        }
    }

    void InsertValues(int32_t pos, const ValueBuffer& value, int32_t count) override {
        // A negative count would turn into a huge unsigned one in the insert below. A pos equal to
        // the number of rows appends.
        if (count <= 0) return;
        values.insert(values.begin() + pos, count, ScalarFromValue<T>(value));
    }

    void RemoveValues(int32_t pos, int32_t count) override {
        if (count <= 0) return;
        values.erase(values.begin() + pos, values.begin() + pos + count);
    }

  private:
    std::vector<T> values;
};

using IntHandler = ScalarHandler<int32_t, CompareInts>;
using FloatHandler = ScalarHandler<float, CompareFloats>;
using DoubleHandler = ScalarHandler<double, CompareDoubles>;

// Strings and byte runs: one owned byte string per row. Values are handed
// out in place; they stay valid until the handler next changes.
template <bool kCaseless>
class TextHandler : public Handler {
  public:
    void ClearValue(ValueBuffer& out) override { out.Clear(); }

    void GetBytes(int32_t row, ValueBuffer& out) override {
        const std::string& text = values[row];
        out.Assign(text.data(), static_cast<uint32_t>(text.size()), false);
    }

    void SetBytes(int32_t row, const ValueBuffer& value) override {
        values[row].assign(reinterpret_cast<const char*>(value.Data()), LengthOf(value));
    }

    int Compare(int32_t row, const ValueBuffer& value) override {
        const std::string& text = values[row];
        const char* other = reinterpret_cast<const char*>(value.Data());
        if constexpr (kCaseless) {
            return CompareNoCase(text.data(), static_cast<uint32_t>(text.size()), other,
                                 value.Length());
        } else {
            return CompareBytes(text.data(), static_cast<uint32_t>(text.size()), other,
                                value.Length());
        }
    }

    int CompareRows(int32_t a, int32_t b) override {
        const std::string& x = values[a];
        const std::string& y = values[b];
        if constexpr (kCaseless) {
            return CompareNoCase(x.data(), static_cast<uint32_t>(x.size()), y.data(),
                                 static_cast<uint32_t>(y.size()));
        } else {
            return CompareBytes(x.data(), static_cast<uint32_t>(x.size()), y.data(),
                                static_cast<uint32_t>(y.size()));
        }
    }

    void InsertValues(int32_t pos, const ValueBuffer& value, int32_t count) override {
        if (count <= 0) return;
        // Copied first because the value may refer to a text of this same array, handed out by
        // GetBytes, and the insert can move those texts.
        std::string text(reinterpret_cast<const char*>(value.Data()), LengthOf(value));
        values.insert(values.begin() + pos, count, text);
    }

    void RemoveValues(int32_t pos, int32_t count) override {
        if (count <= 0) return;
        values.erase(values.begin() + pos, values.begin() + pos + count);
    }

  private:
    // Strings end at a zero byte; byte runs hold any bytes.
    static uint32_t LengthOf(const ValueBuffer& value) {
        // For the bytes a, b, 0, c a string row keeps the two before the zero, while a byte run
        // keeps all four.
        return kCaseless ? StringValueLength(value) : value.Length();
    }

    std::vector<std::string> values;
};

using StringHandler = TextHandler<true>;
using BytesHandler = TextHandler<false>;

// Nested views: one sequence per row, each holding one reference.
class ViewHandler : public Handler {
  public:
    ~ViewHandler() override {
        for (Sequence* seq : values) {
            if (seq != nullptr) seq->Release();
        }
    }

    // A cleared view is a null pointer, so every release and AddRef in this class tests for null
    // first.
    void ClearValue(ValueBuffer& out) override { SequenceToValue(nullptr, out); }

    void GetBytes(int32_t row, ValueBuffer& out) override { SequenceToValue(values[row], out); }

    void SetBytes(int32_t row, const ValueBuffer& value) override {
        Sequence* seq = SequenceFromValue(value);
        // The new reference is taken before the old one is dropped. Storing the same sequence
        // again while this row holds its only reference takes the count from 1 to 2 and back to 1;
        // the other order would destroy it.
        if (seq != nullptr) seq->AddRef();
        Sequence* old = values[row];
        values[row] = seq;
        // Released last, when the row already holds its new value, since the release may destroy
        // the old sequence.
        if (old != nullptr) old->Release();
    }

    int Compare(int32_t row, const ValueBuffer& value) override {
        return CompareSequences(values[row], SequenceFromValue(value));
    }

    int CompareRows(int32_t a, int32_t b) override {
        return CompareSequences(values[a], values[b]);
    }

    void InsertValues(int32_t pos, const ValueBuffer& value, int32_t count) override {
        if (count <= 0) return;
        Sequence* seq = SequenceFromValue(value);
        if (seq != nullptr) {
            // Each inserted row owns a reference of its own: three rows with one sequence add
            // three, matching the one release per row in RemoveValues and the destructor.
            for (int32_t i = 0; i < count; ++i) seq->AddRef();
        }
        values.insert(values.begin() + pos, count, seq);
    }

    void RemoveValues(int32_t pos, int32_t count) override {
        if (count <= 0) return;
        // Taken out of the array before they are released: a release may
        // destroy a sequence whose destruction reaches back into this table.
        std::vector<Sequence*> removed(values.begin() + pos, values.begin() + pos + count);
        values.erase(values.begin() + pos, values.begin() + pos + count);
        for (Sequence* seq : removed) {
            if (seq != nullptr) seq->Release();
        }
    }

  private:
    std::vector<Sequence*> values;
};

}  // namespace

// Either case of a letter is accepted. The caller owns the new handler and must test for null, the
// only sign of an unknown letter.
Handler* CreateHandler(char type) {
    switch (type) {
        case 'I':
        case 'i':
            return new IntHandler;
        case 'F':
        case 'f':
            return new FloatHandler;
        case 'D':
        case 'd':
            return new DoubleHandler;
        case 'S':
        case 's':
            return new StringHandler;
        case 'B':
        case 'b':
            return new BytesHandler;
        case 'V':
        case 'v':
            return new ViewHandler;
        default:
            return nullptr;
    }
}

}  // namespace ravlin
