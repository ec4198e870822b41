// Handlers: the per-property value stores of a table sequence, and the only
// code that knows what the bytes of a value mean. Every handler keeps the
// values of one property for all rows of one table. Two families fulfil the
// same contract: the memory handlers made by CreateHandler (tables that live
// in memory) and the column formats of stored tables.
//
// Ownership: a table sequence owns its handlers. A value handed out by
// GetBytes either holds its own copy or refers to the handler's bytes, valid
// until the next change to the handler (for a format, to any column of its
// file).
// Errors: none are reported; rows are not checked.
// Threads: none.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/engine.h"

namespace ravlin {

class Sequence;

class Handler {
  public:
    Handler() = default;
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    virtual ~Handler();
    // Called once when the handler joins `seq` at position `index`; records
    // the property id. Formats also find their column here.
    virtual void Define(Sequence* seq, int index, const Property& prop);
    // Rebuilds state derived from stored bytes after a load or a change of
    // structure. Memory handlers have none.
    virtual void AfterLoad();
    virtual void ByteOrderHook();
    // Sets `out` to the type's default value.
    virtual void ClearValue(ValueBuffer& out) = 0;
    virtual void GetBytes(int32_t row, ValueBuffer& out) = 0;
    virtual void SetBytes(int32_t row, const ValueBuffer& value) = 0;
    // Negative when the row's value sorts before `value`, 0 when equal,
    // positive after.
    virtual int Compare(int32_t row, const ValueBuffer& value) = 0;
    // Inserts `count` copies of `value` before row `pos`.
    virtual void InsertValues(int32_t pos, const ValueBuffer& value, int32_t count) = 0;
    virtual void RemoveValues(int32_t pos, int32_t count) = 0;
    // Compares the values of two rows of this handler, as Compare of row a
    // with the value of row b would. Handlers override it to skip the
    // buffer; sorting calls it for every comparison.
    virtual int CompareRows(int32_t a, int32_t b);
    // The value of a row read as a 32-bit integer: the first four bytes of
    // what GetBytes gives, zero-padded. Formats override it to read the
    // integer in place.
    virtual int32_t GetInt(int32_t row);
    // The values as one contiguous array of 32-bit integers, one per row,
    // when the handler keeps them so; null otherwise. Valid until the
    // handler next changes.
    virtual const int32_t* IntArray();
    // The bytes of a string column as they are stored (every row's text
    // followed by a zero byte; rows past the stored part are empty) through
    // one pointer; false when the handler does not keep them so. Valid
    // until the handler next changes.
    virtual bool StringBytes(const uint8_t** data, uint32_t* size);

    // The property's id; -1 until Define runs.
    int PropId() const { return propertyId; }

  protected:
    int propertyId = -1;
};

// The memory handler for a type letter ('I', 'F', 'D', 'S', 'B', 'V', in
// either case), or null for any other letter. The caller owns it.
Handler* CreateHandler(char type);

// ---------------------------------------------------------------------------
// Value encodings and comparisons shared by both handler families.

// Reads the first bytes of a value as a scalar; a shorter value is padded
// with zero bytes, so an empty buffer reads as 0.
template <typename T>
T ScalarFromValue(const ValueBuffer& value) {
    T result{};
    uint32_t n = value.Length() < sizeof(T) ? value.Length() : sizeof(T);
    if (n > 0) std::memcpy(&result, value.Data(), n);
    return result;
}

// Fills `out` with its own copy of a scalar (inline, no allocation).
template <typename T>
void ScalarToValue(T scalar, ValueBuffer& out) {
    std::memcpy(out.SetLength(sizeof(T)), &scalar, sizeof(T));
}

// A nested-view value: the `Sequence*` it refers to, or null.
inline Sequence* SequenceFromValue(const ValueBuffer& value) {
    return ScalarFromValue<Sequence*>(value);
}
inline void SequenceToValue(Sequence* seq, ValueBuffer& out) {
    ScalarToValue(seq, out);
}

// The length of a string value: its bytes up to the first zero byte. A
// stored string ends at its zero byte, so every handler cuts a string value
// there, and a value means the same in memory and in a file.
inline uint32_t StringValueLength(const ValueBuffer& value) {
    if (value.Empty()) return 0;
    const void* zero = std::memchr(value.Data(), 0, value.Length());
    return zero == nullptr
               ? value.Length()
               : static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - value.Data());
}

// -1, 0 or 1. Floats and doubles that are neither less nor greater (a NaN
// included) compare 0.
int CompareInts(int32_t a, int32_t b);
int CompareFloats(float a, float b);
int CompareDoubles(double a, double b);
// Unsigned bytes over the shorter length: the first difference decides
// (-1 or 1); when one is a prefix of the other, aLength - bLength.
int CompareBytes(const void* a, uint32_t aLength, const void* b, uint32_t bLength);
// 0 for the same view; otherwise ordered by the objects' addresses.
int CompareSequences(const Sequence* a, const Sequence* b);

}  // namespace ravlin
