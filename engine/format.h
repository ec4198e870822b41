// Column formats: the handlers of the tables that a file stores.
//
// A format keeps the values of one property of one stored view instance in
// that instance's column (or, for bytes, in a column and its auxiliary
// column), in exactly the byte layout that the file holds:
// - integers, floats and doubles at the adaptive width of the integer
//   encoding (engine/int_codec.h), floats and doubles on their bit patterns;
// - strings as each row's characters followed by a zero byte, where empty
//   rows at the end need not be stored and the last stored row may lack its
//   zero byte;
// - bytes as a column of lengths (itself an integer column) and an
//   auxiliary column of all values back to back;
// - nested views as one in-memory entry per row (the nested table and its
//   row count), never written as bytes: the file holds the nested tables.
//
// Ownership: the table sequence owns its formats; the stored table owns the
// columns. A value that GetBytes hands out may refer to column bytes in
// place, valid until the next change to any column of the same file.
//
// Errors: a loaded column that cannot belong to its row count (a damaged
// file) raises FileException with the damaged cause from AfterLoad; nothing
// else is reported. Threading: single-threaded.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/arena.h"
#include "engine/handler.h"
#include "engine/int_codec.h"

namespace ravlin {

class Column;
class StoredTable;

// Base of every column-backed handler.
class Format : public Handler, public ArenaObject {
  public:
    void Define(Sequence* seq, int index, const Property& prop) override;

    Column& GetColumn() const { return *ownColumn; }
    int32_t NumRows() const;
    StoredTable* Table() const { return storedTable; }
    int ColumnIndex() const { return columnIndex; }

  protected:
    // Inserts `count` bytes at `offset`, zero-filled when `zero` is set.
    void InsertZeroed(Column& column, uint32_t offset, uint32_t count, bool zero);

    StoredTable* storedTable = nullptr;
    int columnIndex = 0;
    // The table's column at `columnIndex`: the table keeps the same column
    // object for as long as this format lives.
    Column* ownColumn = nullptr;
};

// "I": 32-bit integers at the smallest width that holds every value.
class IntegerFormat : public Format {
  public:
    explicit IntegerFormat(int bytesPerValue = 4) : valueSize(bytesPerValue) {}

    void AfterLoad() override;
    void ClearValue(ValueBuffer& out) override;
    void GetBytes(int32_t row, ValueBuffer& out) override;
    void SetBytes(int32_t row, const ValueBuffer& value) override;
    int Compare(int32_t row, const ValueBuffer& value) override;
    void InsertValues(int32_t pos, const ValueBuffer& value, int32_t count) override;
    void RemoveValues(int32_t pos, int32_t count) override;

    int Width() const { return width; }
    // Gives rows 0 to n-1, all of them and all still 0, the values `values`
    // in one step, with the same bytes as setting them one by one. False,
    // with nothing changed, when the column is not in that state.
    bool FillFromDefault(const int32_t* values, int32_t n);
    // The integer value of a row (the low 32 bits for doubles), read in
    // place where the column's bytes lie in one piece.
    int32_t GetInt(int32_t row) override;
    int CompareRows(int32_t a, int32_t b) override;
    // The values of all rows, copied out once and kept until the next
    // change: sorting and selecting on an integer then read a plain array.
    const int32_t* IntArray() override;

  protected:
    // The column this format works on; the bytes format's lengths use the
    // format's own column too.
    void SetWidth(int w);
    void FitSize();
    void ShiftValues(int32_t row, int32_t delta, bool zero);
    // Reads the value's bytes into an 8-byte, zero-padded scratch area.
    void Scratch(const ValueBuffer& value, uint8_t out[8]) const;

    Accessor accessor = kAccessorTable[0];
    int width = 0;
    // The copy IntArray hands out, while `intsValid`.
    std::vector<int32_t> ints;
    bool intsValid = false;
    // Multi-byte values are in the host's order (a little-endian file on a
    // little-endian host), so they can be read with a plain copy.
    bool hostOrder = false;
    int valueSize;
};

// "F": compares as 4-byte floats.
class FloatFormat : public IntegerFormat {
  public:
    int Compare(int32_t row, const ValueBuffer& value) override;
    int CompareRows(int32_t a, int32_t b) override;
    const int32_t* IntArray() override { return nullptr; }
};

// "D": always 64 bits wide, compares as doubles.
class DoubleFormat : public IntegerFormat {
  public:
    DoubleFormat() : IntegerFormat(8) {}
    void Define(Sequence* seq, int index, const Property& prop) override;
    int Compare(int32_t row, const ValueBuffer& value) override;
    int CompareRows(int32_t a, int32_t b) override;
    const int32_t* IntArray() override { return nullptr; }
};

// "S": zero-terminated characters, row after row.
class StringFormat : public Format {
  public:
    void ClearValue(ValueBuffer& out) override;
    void GetBytes(int32_t row, ValueBuffer& out) override;
    void SetBytes(int32_t row, const ValueBuffer& value) override;
    int Compare(int32_t row, const ValueBuffer& value) override;
    int CompareRows(int32_t a, int32_t b) override;
    void InsertValues(int32_t pos, const ValueBuffer& value, int32_t count) override;
    void RemoveValues(int32_t pos, int32_t count) override;
    // Gives rows 0 to n-1, all of them and all still empty, the texts
    // `values` in one step, with the same bytes as setting them one by one.
    // False, with nothing changed, when the column is not in that state.
    bool FillFromDefault(const std::string_view* values, int32_t n);
    bool StringBytes(const uint8_t** data, uint32_t* size) override;

  private:
    // Where a row begins; rows past the stored part count as one byte each.
    uint32_t StartOf(int32_t row) {
        std::size_t r = static_cast<std::size_t>(row);
        return r < starts.size() ? starts[r] : ScanStartOf(row);
    }
    uint32_t ScanStartOf(int32_t row);
    // The characters of a row through one pointer (null with length 0 for
    // an empty row); false when they do not lie in one piece.
    bool InPlace(int32_t row, const uint8_t** data, uint32_t* length);
    // Appends zero bytes up to `offset`, materialising empty rows.
    void Pad(uint32_t offset);
    void AddToStartsAfter(std::size_t index, int64_t delta);

    // starts[r] is where row r begins, for the rows scanned so far; the
    // rest is found by scanning on from the last entry.
    std::vector<uint32_t> starts;
};

// "B": a column of lengths and an auxiliary column of the bytes.
class BytesFormat : public Format {
  public:
    void Define(Sequence* seq, int index, const Property& prop) override;
    void AfterLoad() override;
    void ClearValue(ValueBuffer& out) override;
    void GetBytes(int32_t row, ValueBuffer& out) override;
    void SetBytes(int32_t row, const ValueBuffer& value) override;
    int Compare(int32_t row, const ValueBuffer& value) override;
    void InsertValues(int32_t pos, const ValueBuffer& value, int32_t count) override;
    void RemoveValues(int32_t pos, int32_t count) override;

  private:
    Column& Data() const;

    IntegerFormat sizes;
    // offsets[r] is where row r begins in the data column; one entry more
    // than there are rows.
    std::vector<uint32_t> offsets{0};
};

// "V": one entry per row with the row's nested table.
class ViewFormat : public Format {
  public:
    void ClearValue(ValueBuffer& out) override;
    void GetBytes(int32_t row, ValueBuffer& out) override;
    void SetBytes(int32_t row, const ValueBuffer& value) override;
    int Compare(int32_t row, const ValueBuffer& value) override;
    void InsertValues(int32_t pos, const ValueBuffer& value, int32_t count) override;
    void RemoveValues(int32_t pos, int32_t count) override;
    void ByteOrderHook() override;
};

// A new, undefined format for a type letter, or null for any other letter;
// in `arena` when one is given.
Format* CreateFormat(char type, ObjectArena* arena = nullptr);

}  // namespace ravlin
