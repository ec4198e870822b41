/*
 * Reads, writes, compares, inserts and removes the rows of one table column, with a format class
 * per property type that maps row numbers to places in the column's bytes. CreateFormat picks the
 * class, Define ties it to a table and column, and AfterLoad rebuilds the state derived from
 * stored bytes where a format has any. Numbers are packed at one bit width for the whole column,
 * strings end in zero bytes, byte values lie end to end with their lengths in a number column, and
 * nested tables have fixed-size entries. Cached row starts, offsets and integer copies must follow
 * every change to the bytes.
 */
#include "engine/format.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/column.h"
#include "engine/column_encode.h"
#include "engine/file.h"
#include "engine/stored_table.h"
#include "engine/table.h"

namespace ravlin {

// ---------------------------------------------------------------------------
// Format

void Format::Define(Sequence* seq, int index, const Property& prop) {
    // The cast requires `seq` to be a TableSequence. The table and column pointers set here are
    // used by nearly everything else, so Define has to come first.
    Handler::Define(seq, index, prop);
    columnIndex = index;
    storedTable = static_cast<TableSequence*>(seq)->Stored();
    ownColumn = storedTable->ColumnAt(index);
}

int32_t Format::NumRows() const {
    return storedTable->NumRows();
}

// With `zero` false the new bytes have no defined content, and the caller must overwrite them
// before they are read.
void Format::InsertZeroed(Column& column, uint32_t offset, uint32_t count, bool zero) {
    if (count == 0) return;
    column.InsertBytes(offset, count);
    if (zero) column.FillZero(offset, count);
}

// ---------------------------------------------------------------------------
// IntegerFormat

void IntegerFormat::SetWidth(int w) {
    int rounded = 0;
    int index = AccessorIndex(w, storedTable->Strategy()->byteOrderSwapped, &rounded);
    if (index < 0) {
        throw FileException(FileException::Cause::damaged, -1, storedTable->Strategy()->FileName(),
                            "a number column is larger than its row count allows");
    }
    width = rounded;
    accessor = kAccessorTable[index];
    hostOrder =
        std::endian::native == std::endian::little && !storedTable->Strategy()->byteOrderSwapped;
}

// The width is derived from the column's size and the row count. With no rows there is nothing to
// derive it from, and the present width stays.
void IntegerFormat::AfterLoad() {
    intsValid = false;
    int32_t n = NumRows();
    if (n < 1) return;
    SetWidth(WidthFromSize(GetColumn().Size(), static_cast<uint32_t>(n)));
}

void IntegerFormat::ClearValue(ValueBuffer& out) {
    out.SetLengthZeroed(valueSize);
}

// Pads a short value with zeros to eight bytes, so the accessors can read a full buffer; an empty
// value becomes zero.
void IntegerFormat::Scratch(const ValueBuffer& value, uint8_t out[8]) const {
    std::memset(out, 0, 8);
    std::memcpy(out, value.Data(), std::min<uint32_t>(value.Length(), 8));
}

void IntegerFormat::GetBytes(int32_t row, ValueBuffer& out) {
    uint8_t raw[8] = {};
    accessor.get(GetColumn(), static_cast<uint32_t>(row), raw);
    std::memcpy(out.SetLength(valueSize), raw, valueSize);
}

// Reads the low 32 bits of a value. Widths 1, 2 and 4 are unsigned and fill each byte from its low
// bits up: at width 2, row 5 is in byte 1, shifted right by 2. Widths 8 and 16 are sign-extended.
// The direct path needs the column in one piece and in host order; otherwise the accessor fetches
// the value. memcpy is used because it makes no demand on alignment.
int32_t IntegerFormat::GetInt(int32_t row) {
    if (width == 0) return 0;
    uint32_t r = static_cast<uint32_t>(row);
    if (const uint8_t* p = GetColumn().Contiguous(); p != nullptr && hostOrder) {
        switch (width) {
            case 1:
                return (p[r >> 3] >> (r & 7)) & 1;
            case 2:
                return (p[r >> 2] >> ((r & 3) * 2)) & 3;
            case 4:
                return (p[r >> 1] >> ((r & 1) * 4)) & 15;
            case 8:
                return static_cast<int8_t>(p[r]);
            case 16: {
                int16_t v;
                std::memcpy(&v, p + 2 * static_cast<std::size_t>(r), 2);
                return v;
            }
            case 32: {
                int32_t v;
                std::memcpy(&v, p + 4 * static_cast<std::size_t>(r), 4);
                return v;
            }
            default: {
                int32_t v;
                std::memcpy(&v, p + 8 * static_cast<std::size_t>(r), 4);
                return v;
            }
        }
    }
    uint8_t raw[8];
    accessor.get(GetColumn(), static_cast<uint32_t>(row), raw);
    int32_t v;
    std::memcpy(&v, raw, 4);
    return v;
}

// Tries the present width first and widens the whole column only when the value does not fit. The
// column never becomes narrower here, even if the last large value is overwritten.
void IntegerFormat::SetBytes(int32_t row, const ValueBuffer& value) {
    intsValid = false;
    uint8_t in[8];
    Scratch(value, in);
    Column& column = GetColumn();
    int needed = accessor.set(column, static_cast<uint32_t>(row), in);
    // The accessors below 64 bits look at the first four bytes only; a
    // double is held at 64 bits as soon as any of its eight is set (2.0 and
    // 0.5 have their low four bytes zero).
    if (valueSize > 4 && width < 64 &&
        (needed > 0 || std::any_of(in, in + valueSize, [](uint8_t b) { return b != 0; })))
        needed = 64;
    // A value that fits was already stored by `set` above; one that does not is stored at the end,
    // after the widening.
    if (needed <= width) return;

    uint32_t n = static_cast<uint32_t>(NumRows());
    // Rounded up to whole bytes in 64 bits: ten rows at 16 bits need (160 + 7) / 8 = 20 bytes. The
    // space must exist before the rewrite, which starts with the last row.
    uint64_t need = (static_cast<uint64_t>(needed) * n + 7) / 8;
    if (column.Size() < need) {
        // Zeroed even when every value is rewritten below: the bits past the
        // last row of a partly used byte must not be left undefined.
        InsertZeroed(column, column.Size(), static_cast<uint32_t>(need - column.Size()), true);
    }
    if (width > 0) {
        // Rewrite from the last row down: every value's new place is at or
        // after its old one, so nothing is overwritten before it is read.
        Accessor old = accessor;
        // The old accessor was copied first because SetWidth replaces the member, and the loop
        // reads at the old width while writing at the new one. Going from 4 to 16 bits, row 9
        // moves from byte 4 to bytes 18 and 19.
        SetWidth(needed);
        uint8_t raw[8];
        for (uint32_t r = n; r-- > 0;) {
            old.get(column, r, raw);
            accessor.set(column, r, raw);
        }
    } else {
        // At width 0 every row was zero, and the zeroed bytes already say so at the new width.
        SetWidth(needed);
    }
    FitSize();
    accessor.set(column, static_cast<uint32_t>(row), in);
}

// Fills a column that has no bytes yet in one step, instead of widening it row by row. False means
// that the column is not in that state, or that `n` is not the row count, and nothing was changed.
// All-zero values succeed without storing anything, since width 0 reads as zero.
bool IntegerFormat::FillFromDefault(const int32_t* values, int32_t n) {
    Column& column = GetColumn();
    if (width != 0 || valueSize != 4 || n != NumRows() || column.Size() != 0) return false;
    if (n <= 0) return true;
    // The copy that sorting and selection read was taken of the zeros.
    intsValid = false;
    const uint32_t rows = static_cast<uint32_t>(n);
    const int needed = IntegerColumnWidth(values, rows);
    if (needed == 0) return true;
    SetWidth(needed);
    std::vector<uint8_t> bytes;
    EncodeIntegers(values, rows, storedTable->Strategy()->byteOrderSwapped, bytes);
    column.InsertBytes(0, static_cast<uint32_t>(bytes.size()));
    column.CopyIn(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return true;
}

// Trims or zero-extends the column to exactly the size its width and row count call for. That size
// is what AfterLoad later derives the width from, so a surplus byte could change how the rows are
// read.
void IntegerFormat::FitSize() {
    Column& column = GetColumn();
    uint32_t target = BytesForWidth(width, static_cast<uint32_t>(NumRows()));
    if (column.Size() > target) {
        column.RemoveBytes(target, column.Size() - target);
    } else if (column.Size() < target) {
        InsertZeroed(column, column.Size(), target - column.Size(), true);
    }
}

// Opens (`delta` above 0) or closes a run of rows at `row`. The table's row count must already
// include the change, because FitSize sizes the column by it. Values of whole bytes are moved by
// inserting or removing bytes; at width 0 there are none to move.
void IntegerFormat::ShiftValues(int32_t row, int32_t delta, bool zero) {
    Column& column = GetColumn();
    uint32_t i = static_cast<uint32_t>(row);
    if (width == 0 || width >= 8) {
        uint32_t b = static_cast<uint32_t>(width) / 8;
        if (delta > 0) {
            InsertZeroed(column, i * b, static_cast<uint32_t>(delta) * b, zero);
        } else if (delta < 0 && b > 0) {
            column.RemoveBytes(i * b, static_cast<uint32_t>(-delta) * b);
        }
        return;
    }
    int shift = width == 1 ? 3 : width == 2 ? 2 : 1;
    uint32_t perByte = 1u << shift;
    uint32_t mask = perByte - 1;
    if (delta > 0) {
        uint32_t at = i / perByte;
        // Only whole bytes can be inserted, so the run is rounded up and the surplus closed
        // afterwards. At width 2, three rows inserted at row 5 give at = 1 and whole = (3 + 3) / 4
        // = 1. The bytes are zeroed whatever `zero` says, because they are then filled a few bits
        // at a time.
        uint32_t whole = (mask + static_cast<uint32_t>(delta)) / perByte;
        InsertZeroed(column, at, whole, true);
        uint32_t before = i & mask;
        if (before != 0 && whole > 0) {
            // The values of the old byte that precede row `i` stay in front.
            uint8_t low = static_cast<uint8_t>((1u << (width * before)) - 1);
            uint8_t* old = column.WritePointer(at + whole);
            uint8_t kept = *old & low;
            *old = static_cast<uint8_t>(*old & ~low);
            *column.WritePointer(at) = kept;
        }
        // In the example, old row 5 now sits in slot 9 but belongs in slot 8: `i` becomes 8 and
        // `delta` 3 - 4 = -1, so the loop below moves everything behind down by one slot.
        i += static_cast<uint32_t>(delta);
        delta -= static_cast<int32_t>(whole * perByte);
    }
    if (delta < 0) {
        uint32_t gap = static_cast<uint32_t>(-delta);
        // Counts slots, used or not, in 64 bits, since a byte holds up to eight. The loop runs
        // upward because each value moves to a lower slot, one that has already been read.
        uint64_t capacity = static_cast<uint64_t>(column.Size()) * perByte;
        uint8_t raw[8];
        for (uint64_t r = i + static_cast<uint64_t>(gap); r < capacity; ++r) {
            accessor.get(column, static_cast<uint32_t>(r), raw);
            accessor.set(column, static_cast<uint32_t>(r - gap), raw);
        }
    }
    FitSize();
}

int IntegerFormat::Compare(int32_t row, const ValueBuffer& value) {
    return CompareInts(GetInt(row), ScalarFromValue<int32_t>(value));
}

// An all-zero value needs only zeroed space. Otherwise the space is left unfilled where possible
// and each new row is set; the first SetBytes may widen the column, after which the remaining
// copies fit.
void IntegerFormat::InsertValues(int32_t pos, const ValueBuffer& value, int32_t count) {
    intsValid = false;
    uint8_t in[8];
    Scratch(value, in);
    bool allZero = std::all_of(in, in + valueSize, [](uint8_t b) { return b == 0; });
    ShiftValues(pos, count, allZero);
    if (!allZero) {
        for (int32_t k = 0; k < count; ++k) SetBytes(pos + k, value);
    }
}

void IntegerFormat::RemoveValues(int32_t pos, int32_t count) {
    intsValid = false;
    ShiftValues(pos, -count, false);
}

// Returns all rows as 32-bit integers, or null when there are none. The copy is kept until
// `intsValid` is cleared, so any method that changes the column must clear it. The pointer leads
// into `ints`, which a later call may refill or reallocate.
const int32_t* IntegerFormat::IntArray() {
    if (!intsValid) {
        int32_t n = std::max(NumRows(), 0);
        auto count = static_cast<std::size_t>(n);
        ints.resize(count);
        const uint8_t* p = width == 0 || n == 0 ? nullptr : GetColumn().Contiguous();
        if (width == 0) {
            std::fill(ints.begin(), ints.end(), 0);
        } else if (p != nullptr && hostOrder && width == 32) {
            std::memcpy(ints.data(), p, count * sizeof(int32_t));
        } else if (p != nullptr && hostOrder && width == 16) {
            for (std::size_t r = 0; r < count; ++r) {
                int16_t v;
                std::memcpy(&v, p + 2 * r, 2);
                ints[r] = v;
            }
        } else if (p != nullptr && width == 8) {
            for (std::size_t r = 0; r < count; ++r) ints[r] = static_cast<int8_t>(p[r]);
        } else {
            for (int32_t r = 0; r < n; ++r) ints[static_cast<std::size_t>(r)] = GetInt(r);
        }
        intsValid = true;
    }
    return ints.empty() ? nullptr : ints.data();
}

int IntegerFormat::CompareRows(int32_t a, int32_t b) {
    return CompareInts(GetInt(a), GetInt(b));
}

// Floats and doubles compare on their values, not their bit patterns.
int FloatFormat::CompareRows(int32_t a, int32_t b) {
    return Handler::CompareRows(a, b);
}

int DoubleFormat::CompareRows(int32_t a, int32_t b) {
    return Handler::CompareRows(a, b);
}

int FloatFormat::Compare(int32_t row, const ValueBuffer& value) {
    ValueBuffer mine;
    GetBytes(row, mine);
    return CompareFloats(ScalarFromValue<float>(mine), ScalarFromValue<float>(value));
}

// A column of doubles starts at 64 bits rather than 0. SetWidth needs the table pointer, so the
// inherited Define must run first.
void DoubleFormat::Define(Sequence* seq, int index, const Property& prop) {
    IntegerFormat::Define(seq, index, prop);
    SetWidth(64);
}

int DoubleFormat::Compare(int32_t row, const ValueBuffer& value) {
    ValueBuffer mine;
    GetBytes(row, mine);
    return CompareDoubles(ScalarFromValue<double>(mine), ScalarFromValue<double>(value));
}

// ---------------------------------------------------------------------------
// StringFormat

bool StringFormat::StringBytes(const uint8_t** data, uint32_t* size) {
    *size = GetColumn().Size();
    *data = *size == 0 ? nullptr : GetColumn().PieceAt(0, *size);
    // An empty column succeeds with a null pointer; false means that the bytes do not lie in one
    // piece.
    return *size == 0 || *data != nullptr;
}

// Finds a value without copying it. An empty value gives true with a null pointer and length 0;
// false means that its bytes are split and the caller has to use GetBytes.
bool StringFormat::InPlace(int32_t row, const uint8_t** data, uint32_t* length) {
    uint32_t start = StartOf(row);
    uint32_t end = StartOf(row + 1) - 1;
    *data = nullptr;
    *length = 0;
    if (start >= end) return true;
    *length = end - start;
    *data = GetColumn().PieceAt(start, *length);
    return *data != nullptr;
}

// `starts` holds the first rows' positions, as far as they are known. A miss scans from the last
// known start to the end of the column and records every row found, so later calls need no scan.
// Zero bytes at the end of the column may be missing, and those rows then have no entry.
uint32_t StringFormat::ScanStartOf(int32_t row) {
    std::size_t r = static_cast<std::size_t>(row);
    if (r < starts.size()) return starts[r];
    if (starts.empty()) {
        // Every row but the last needs a zero byte, so the column's size
        // bounds what a damaged row count could make this reserve.
        uint32_t rows = static_cast<uint32_t>(std::max(NumRows(), 0));
        starts.reserve(std::min(rows, GetColumn().Size()) + std::size_t{1});
        starts.push_back(0);
    }
    Column& column = GetColumn();
    ColumnIterator it(&column, starts.back(), column.Size());
    while (it.Next()) {
        const uint8_t* data = it.Data();
        // When a piece ends in a zero byte, `p` reaches `end` and memchr, given a count of 0, ends
        // the loop.
        const uint8_t* end = data + it.Length();
        for (const uint8_t* p = data; (p = static_cast<const uint8_t*>(std::memchr(p, 0, end - p)));
             ++p) {
            starts.push_back(it.Offset() + static_cast<uint32_t>(p - data) + 1);
        }
    }
    if (r < starts.size()) return starts[r];
    // The row starts past the stored bytes, as if each missing terminator were there. With the
    // bytes of "ab", zero, "c", the size is 4 and `starts` is 0, 3; row 2 gets 4 + (2 - 1) = 5, so
    // row 1 ends at 4 and has length 1.
    return column.Size() + static_cast<uint32_t>(r - (starts.size() - 1));
}

// Writes out the implied terminators up to `offset`, so that bytes can be inserted or removed
// there. `starts` needs no update: the next scan continues from its last entry and finds the new
// zeros.
void StringFormat::Pad(uint32_t offset) {
    Column& column = GetColumn();
    if (column.Size() < offset) InsertZeroed(column, column.Size(), offset - column.Size(), true);
}

void StringFormat::AddToStartsAfter(std::size_t index, int64_t delta) {
    for (std::size_t k = index + 1; k < starts.size(); ++k) {
        starts[k] = static_cast<uint32_t>(starts[k] + delta);
    }
}

void StringFormat::ClearValue(ValueBuffer& out) {
    out.Clear();
}

void StringFormat::GetBytes(int32_t row, ValueBuffer& out) {
    uint32_t start = StartOf(row);
    uint32_t end = StartOf(row + 1) - 1;
    if (start >= end) {
        out.Clear();
        return;
    }
    Column& column = GetColumn();
    uint32_t n = end - start;
    if (const uint8_t* piece = column.PieceAt(start, n)) {
        out.Assign(piece, n, false);
    } else {
        column.CopyOut(start, out.SetLength(n), n);
    }
}

// Resizes the old value at its front and copies the new one over it, so the old terminator, stored
// or implied, still follows. Replacing "abc" by "hello" gives grow = 5 + 1 - 4 = 2: two bytes are
// inserted and five copied.
void StringFormat::SetBytes(int32_t row, const ValueBuffer& value) {
    Column& column = GetColumn();
    uint32_t n = StringValueLength(value);
    uint32_t start = StartOf(row);
    int64_t grow = static_cast<int64_t>(n) + 1 - (StartOf(row + 1) - start);
    if (grow > 0) {
        Pad(start);
        column.InsertBytes(start, static_cast<uint32_t>(grow));
    } else if (grow < 0) {
        Pad(static_cast<uint32_t>(start - grow));
        column.RemoveBytes(start, static_cast<uint32_t>(-grow));
    } else if (n == 0) {
        return;
    }
    if (n > 0) column.CopyIn(start, value.Data(), n);
    // This row's own start does not move, only those of the rows behind it.
    if (grow != 0) AddToStartsAfter(static_cast<std::size_t>(row), grow);
}

// Fills an empty column in one step; false leaves it untouched. Positions are 32-bit, so a larger
// total is refused. If the encoding has no bytes, the column stays empty and every row reads as an
// empty string.
bool StringFormat::FillFromDefault(const std::string_view* values, int32_t n) {
    Column& column = GetColumn();
    if (column.Size() != 0 || n != NumRows()) return false;
    if (n <= 0) return true;
    const uint32_t rows = static_cast<uint32_t>(n);
    if (StringColumnSize(values, rows) > UINT32_MAX) return false;
    std::vector<uint8_t> bytes;
    EncodeStrings(values, rows, bytes);
    if (bytes.empty()) return true;
    column.InsertBytes(0, static_cast<uint32_t>(bytes.size()));
    column.CopyIn(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    starts.clear();
    return true;
}

int StringFormat::Compare(int32_t row, const ValueBuffer& value) {
    ValueBuffer mine;
    GetBytes(row, mine);
    return CompareNoCase(reinterpret_cast<const char*>(mine.Data()), mine.Length(),
                         reinterpret_cast<const char*>(value.Data()), value.Length());
}

// Compares without copying when both values lie in one piece, and otherwise fetches both through
// GetBytes.
int StringFormat::CompareRows(int32_t a, int32_t b) {
    const uint8_t *p, *q;
    uint32_t m, n;
    if (InPlace(a, &p, &m) && InPlace(b, &q, &n)) {
        return CompareNoCase(reinterpret_cast<const char*>(p), m, reinterpret_cast<const char*>(q),
                             n);
    }
    ValueBuffer x, y;
    GetBytes(a, x);
    GetBytes(b, y);
    return CompareNoCase(reinterpret_cast<const char*>(x.Data()), x.Length(),
                         reinterpret_cast<const char*>(y.Data()), y.Length());
}

void StringFormat::InsertValues(int32_t pos, const ValueBuffer& value, int32_t count) {
    if (count <= 0) return;
    Column& column = GetColumn();
    uint32_t n = StringValueLength(value);
    uint32_t start = StartOf(pos);
    // Empty rows at or past the end of the bytes are implied, so adding more of them stores
    // nothing.
    if (n == 0 && start >= column.Size()) return;
    Pad(start);
    uint64_t total = static_cast<uint64_t>(n + 1) * static_cast<uint32_t>(count);
    column.InsertBytes(start, static_cast<uint32_t>(total));
    for (int32_t k = 0; k < count; ++k) {
        uint32_t at = start + static_cast<uint32_t>(k) * (n + 1);
        if (n > 0) column.CopyIn(at, value.Data(), n);
        *column.WritePointer(at + n) = 0;
    }
    std::size_t p = static_cast<std::size_t>(pos);
    // The new starts join the list only if it reaches up to `pos`; otherwise they would leave a
    // hole, and a later scan finds them instead. Later entries move by the whole inserted size.
    if (starts.size() >= p) {
        std::vector<uint32_t> fresh(static_cast<std::size_t>(count));
        for (int32_t k = 0; k < count; ++k) fresh[k] = start + static_cast<uint32_t>(k) * (n + 1);
        starts.insert(starts.begin() + static_cast<std::ptrdiff_t>(p), fresh.begin(), fresh.end());
        for (std::size_t k = p + fresh.size(); k < starts.size(); ++k) {
            starts[k] = static_cast<uint32_t>(starts[k] + total);
        }
    }
}

void StringFormat::RemoveValues(int32_t pos, int32_t count) {
    if (count <= 0) return;
    Column& column = GetColumn();
    uint32_t a = StartOf(pos);
    uint32_t b = StartOf(pos + count);
    // From here on the rows consist only of implied terminators, so there are no bytes to remove.
    if (a >= column.Size()) return;
    // The last removed row may lack its terminator. With the bytes of "ab", zero, "c", removing
    // row 1 gives a = 3 and b = 5: one zero is added, then two bytes go.
    Pad(b);
    column.RemoveBytes(a, b - a);
    std::size_t p = static_cast<std::size_t>(pos);
    // Known starts of removed rows are dropped and those behind move down. If that empties the
    // list, the next lookup scans from the beginning.
    if (p < starts.size()) {
        std::size_t last = std::min(starts.size(), p + static_cast<std::size_t>(count));
        starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(p),
                     starts.begin() + static_cast<std::ptrdiff_t>(last));
        for (std::size_t k = p; k < starts.size(); ++k) starts[k] -= b - a;
    }
}

// ---------------------------------------------------------------------------
// BytesFormat

void BytesFormat::Define(Sequence* seq, int index, const Property& prop) {
    Format::Define(seq, index, prop);
    sizes.Define(seq, index, prop);
    GetColumn().AuxColumn();
    offsets.assign(1, 0);
}

Column& BytesFormat::Data() const {
    return *GetColumn().AuxColumn();
}

// Rebuilds the offsets as running sums of the lengths, so `sizes` must be loaded first. Checking
// every step in 64 bits catches a negative length or a sum beyond the data before any row can be
// read out of bounds.
void BytesFormat::AfterLoad() {
    sizes.AfterLoad();
    int32_t n = NumRows();
    offsets.clear();
    offsets.reserve(static_cast<std::size_t>(std::max(n, 0)) + 1);
    offsets.push_back(0);
    uint64_t total = 0;
    for (int32_t r = 0; r < n; ++r) {
        int32_t length = sizes.GetInt(r);
        total += static_cast<uint32_t>(length);
        if (length < 0 || total > Data().Size()) {
            throw FileException(FileException::Cause::damaged, -1,
                                storedTable->Strategy()->FileName(),
                                "a bytes column claims more bytes than it holds");
        }
        offsets.push_back(static_cast<uint32_t>(total));
    }
}

void BytesFormat::ClearValue(ValueBuffer& out) {
    out.Clear();
}

void BytesFormat::GetBytes(int32_t row, ValueBuffer& out) {
    uint32_t start = offsets[static_cast<std::size_t>(row)];
    uint32_t n = offsets[static_cast<std::size_t>(row) + 1] - start;
    if (n == 0) {
        out.Clear();
        return;
    }
    Column& data = Data();
    if (const uint8_t* piece = data.PieceAt(start, n)) {
        out.Assign(piece, n, false);
    } else {
        data.CopyOut(start, out.SetLength(n), n);
    }
}

// With lengths 3, 2 and 4 the offsets are 0, 3, 5, 9. Setting row 1 to five bytes gives grow = 3:
// three bytes are inserted at 3 and the offsets become 0, 3, 8, 12. A value of the same length is
// only copied over, leaving lengths and offsets alone.
void BytesFormat::SetBytes(int32_t row, const ValueBuffer& value) {
    std::size_t r = static_cast<std::size_t>(row);
    uint32_t n = value.Length();
    uint32_t at = offsets[r];
    int64_t grow = static_cast<int64_t>(n) - (offsets[r + 1] - at);
    Column& data = Data();
    if (grow > 0) {
        data.InsertBytes(at, static_cast<uint32_t>(grow));
    } else if (grow < 0) {
        data.RemoveBytes(at, static_cast<uint32_t>(-grow));
    } else if (n == 0) {
        return;
    }
    if (n > 0) data.CopyIn(at, value.Data(), n);
    if (grow != 0) {
        ValueBuffer length;
        ScalarToValue(static_cast<int32_t>(n), length);
        sizes.SetBytes(row, length);
        for (std::size_t k = r + 1; k < offsets.size(); ++k) {
            offsets[k] = static_cast<uint32_t>(offsets[k] + grow);
        }
    }
}

int BytesFormat::Compare(int32_t row, const ValueBuffer& value) {
    ValueBuffer mine;
    GetBytes(row, mine);
    return CompareBytes(mine.Data(), mine.Length(), value.Data(), value.Length());
}

// Data, lengths and offsets must all change together. Empty values add no data but still get a
// length and an offset each.
void BytesFormat::InsertValues(int32_t pos, const ValueBuffer& value, int32_t count) {
    if (count <= 0) return;
    std::size_t p = static_cast<std::size_t>(pos);
    uint32_t n = value.Length();
    uint32_t at = offsets[p];
    uint64_t total = static_cast<uint64_t>(n) * static_cast<uint32_t>(count);
    if (total > 0) {
        Column& data = Data();
        data.InsertBytes(at, static_cast<uint32_t>(total));
        for (int32_t k = 0; k < count; ++k) {
            data.CopyIn(at + static_cast<uint32_t>(k) * n, value.Data(), n);
        }
    }
    ValueBuffer length;
    ScalarToValue(static_cast<int32_t>(n), length);
    sizes.InsertValues(pos, length, count);
    // Two 3-byte values inserted at offset 5 start at 5 and 8, and the row that was at 5 moves to
    // 11.
    std::vector<uint32_t> fresh(static_cast<std::size_t>(count));
    for (int32_t k = 0; k < count; ++k) fresh[k] = at + static_cast<uint32_t>(k) * n;
    offsets.insert(offsets.begin() + static_cast<std::ptrdiff_t>(p), fresh.begin(), fresh.end());
    for (std::size_t k = p + fresh.size(); k < offsets.size(); ++k) {
        offsets[k] = static_cast<uint32_t>(offsets[k] + total);
    }
}

void BytesFormat::RemoveValues(int32_t pos, int32_t count) {
    if (count <= 0) return;
    std::size_t p = static_cast<std::size_t>(pos);
    uint32_t a = offsets[p];
    uint32_t b = offsets[p + static_cast<std::size_t>(count)];
    // Both ends are read before anything changes. Rows that are all empty have no data to remove,
    // but their lengths and offsets still go.
    if (b > a) Data().RemoveBytes(a, b - a);
    sizes.RemoveValues(pos, count);
    offsets.erase(
        offsets.begin() + static_cast<std::ptrdiff_t>(p),
        offsets.begin() + static_cast<std::ptrdiff_t>(p + static_cast<std::size_t>(count)));
    for (std::size_t k = p; k < offsets.size(); ++k) offsets[k] -= b - a;
}

// ---------------------------------------------------------------------------
// ViewFormat

void ViewFormat::ClearValue(ValueBuffer& out) {
    SequenceToValue(nullptr, out);
}

void ViewFormat::GetBytes(int32_t row, ValueBuffer& out) {
    StoredTable* nested = storedTable->Subtable(columnIndex, row);
    SequenceToValue(nested->GetSequence(), out);
}

// A value too short to hold a sequence pointer counts as no sequence. Assigning the sequence that
// is already there does nothing, so the nested table is not replaced by itself.
void ViewFormat::SetBytes(int32_t row, const ValueBuffer& value) {
    Sequence* fresh = value.Length() >= sizeof(Sequence*) ? SequenceFromValue(value) : nullptr;
    StoredTable* nested = storedTable->EntryTable(columnIndex, row);
    Sequence* old = nested != nullptr ? nested->GetSequence() : nullptr;
    if (fresh != old) storedTable->ReplaceSubtable(columnIndex, row, fresh);
}

// A row without a nested table takes part in the comparison as a null sequence.
int ViewFormat::Compare(int32_t row, const ValueBuffer& value) {
    StoredTable* nested = storedTable->EntryTable(columnIndex, row);
    Sequence* mine = nested != nullptr ? nested->GetSequence() : nullptr;
    return CompareSequences(mine, SequenceFromValue(value));
}

void ViewFormat::InsertValues(int32_t pos, const ValueBuffer&, int32_t count) {
    if (count <= 0) return;
    Column& column = GetColumn();
    if (column.Size() == 0) {
        // No row had an entry yet: every row, old and new, gets an empty one.
        column.SetZeroed(static_cast<uint32_t>(NumRows()) * StoredTable::kEntrySize);
        return;
    }
    InsertZeroed(column, static_cast<uint32_t>(pos) * StoredTable::kEntrySize,
                 static_cast<uint32_t>(count) * StoredTable::kEntrySize, true);
    // The entries behind the new rows now belong to higher row numbers.
    storedTable->Renumber(columnIndex);
}

// The nested tables are destroyed while their entries are still at the old row numbers; only then
// are the entries cut out and the rest renumbered. The column can be shorter than the rows
// suggest, or empty, so the cut is limited to what is there.
void ViewFormat::RemoveValues(int32_t pos, int32_t count) {
    if (count <= 0) return;
    for (int32_t k = 0; k < count; ++k) storedTable->DestroySubtable(columnIndex, pos + k);
    Column& column = GetColumn();
    uint32_t at = static_cast<uint32_t>(pos) * StoredTable::kEntrySize;
    uint32_t n = static_cast<uint32_t>(count) * StoredTable::kEntrySize;
    if (at < column.Size()) column.RemoveBytes(at, std::min(n, column.Size() - at));
    storedTable->Renumber(columnIndex);
}

// Passes the hook on to the handlers of the nested tables, and through their own nested columns
// further down. The loop counts stored entries, so a column without any is skipped. A table nested
// in itself is left out, as it would call this hook again without end.
void ViewFormat::ByteOrderHook() {
    Column& column = GetColumn();
    int32_t rows = static_cast<int32_t>(column.Size() / StoredTable::kEntrySize);
    for (int32_t r = 0; r < rows; ++r) {
        StoredTable* nested = storedTable->EntryTable(columnIndex, r);
        if (nested == nullptr || nested == storedTable || nested->NumRows() == 0) continue;
        TableSequence* seq = nested->GetSequence();
        for (int h = 0; h < seq->NumHandlers(); ++h) seq->NthHandler(h)->ByteOrderHook();
    }
}

// Maps a property's type letter to its format, created in `arena`. An unknown letter gives null,
// which the caller must check for.
Format* CreateFormat(char type, ObjectArena* arena) {
    switch (type) {
        case 'I':
            return new (arena) IntegerFormat(4);
        case 'F':
            return new (arena) FloatFormat();
        case 'D':
            return new (arena) DoubleFormat();
        case 'S':
            return new (arena) StringFormat();
        case 'B':
            return new (arena) BytesFormat();
        case 'V':
            return new (arena) ViewFormat();
        default:
            return nullptr;
    }
}

}  // namespace ravlin
