// The storage engine's public interface: the only engine header that code
// outside engine/ includes.
//
// Data lives in views: tables of rows whose columns are typed, named
// properties. A `View` is a counted handle on the sequence behind it; copies
// share it, and the last handle to go destroys it. A `Row` is a place in a
// view and does not keep it alive. A `FreeRow` owns a one-row table of its
// own and carries values that are not yet in any view (built with
// `prop[value]` and joined with `+`). A `ValueRef` names one property of one
// row and reads and writes it with typed getters and setters.
//
// Errors: the engine reports none of its own. Reading a property that a row
// lacks gives the type's default (0, 0.0, empty text, empty view) and never
// adds it; writing one adds it to the view. Row indices are not checked:
// callers keep them below `GetSize()`. Failures of the file layer are raised
// as `FileException`.
//
// Threads: none. Every engine object belongs to the one thread that uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_exception.h"
#include "text/ascii.h"

namespace ravlin {

class Sequence;
class Row;
class FreeRow;
class ValueRef;
class View;

// ---------------------------------------------------------------------------
// String comparison

// CompareNoCase (text/ascii.h) is the engine's one string comparison, used
// for string values, property keys and view names.

// ---------------------------------------------------------------------------
// Value buffers

// The bytes of one value and their length, the only form in which values
// pass between views, sequences and handlers. A buffer either borrows bytes
// that belong to someone else (and must not outlive them) or holds its own
// copy: inline for up to 16 bytes, in a heap block it owns beyond that.
// An empty buffer stored into a row means the property's default value.
//
// Encodings: integer 4 bytes (host order), float 4, double 8, string the
// characters without a terminating zero (a string value ends at its first
// zero byte: the rest is dropped when it is stored), bytes as they are,
// nested view a `Sequence*` (pointer-sized).
class ValueBuffer {
  public:
    static constexpr uint32_t kInlineSize = 16;

    ValueBuffer() = default;
    // Borrows `length` bytes at `bytes`.
    ValueBuffer(const void* bytes, uint32_t length);
    // Borrows, or with `copy` holds its own copy of the bytes.
    ValueBuffer(const void* bytes, uint32_t length, bool copy);
    // A copy of a buffer that holds its own bytes holds its own copy; a copy
    // of a borrowing buffer borrows the same bytes.
    ValueBuffer(const ValueBuffer& other);
    ValueBuffer(ValueBuffer&& other) noexcept;
    ValueBuffer& operator=(const ValueBuffer& other);
    ValueBuffer& operator=(ValueBuffer&& other) noexcept;
    ~ValueBuffer();

    // Drops the current contents and makes room for `n` bytes of the
    // buffer's own; returns them for the caller to fill.
    uint8_t* SetLength(uint32_t n);
    // As SetLength, with the bytes set to zero.
    uint8_t* SetLengthZeroed(uint32_t n);
    // Drops the current contents and borrows, or copies, the given bytes.
    void Assign(const void* bytes, uint32_t length, bool copy);
    // A borrowing buffer takes its own copy of the bytes it refers to, so it
    // no longer depends on their owner.
    void MakeOwned();
    // Empty, borrowing nothing.
    void Clear();

    const uint8_t* Data() const { return data; }
    uint32_t Length() const { return length; }
    bool Empty() const { return length == 0; }
    // True when the bytes are a heap block that this buffer frees.
    bool Owned() const { return owned != 0; }
    // True when the bytes are this buffer's inline storage.
    bool IsInline() const { return data == inlineBytes; }
    // True when the buffer refers to bytes that belong to someone else.
    bool Borrowed() const { return data != nullptr && !Owned() && !IsInline(); }

  private:
    void Release();
    void CopyFrom(const ValueBuffer& other);
    void TakeFrom(ValueBuffer& other) noexcept;

    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uint16_t owned = 0;
    uint8_t inlineBytes[kInlineSize];
};

// ---------------------------------------------------------------------------
// Properties

// The identity of one column: a type letter and a name. A process-wide
// registry hands out one small id per key (type letter then name, compared
// with CompareNoCase), so equal properties made anywhere share the id.
// A Property holds one reference on its id for as long as it lives.
//
// Type letters: 'I' 32-bit integer, 'F' float, 'D' double, 'S' string,
// 'B' bytes, 'V' nested view. Other letters can be registered but no
// handler stores them.
//
// Ids are 16-bit: at most 32,768 keys can be held at once. Making a
// property of a new key beyond that raises std::length_error with a text
// that says so; a file that names more is refused as damaged.
class Property {
  public:
    Property(char type, const char* name);
    Property(char type, std::string_view name);
    // Takes another reference on an id that the registry handed out.
    explicit Property(int id);
    Property(const Property& other);
    Property& operator=(const Property& other);
    ~Property();

    int Id() const { return id; }
    // The name as first registered (the key without its type letter).
    std::string Name() const;
    // The type letter as first registered.
    char Type() const;

    // `prop(row)`: this property of that row.
    ValueRef operator()(const Row& row) const;

  protected:
    int16_t id;
};

class IntProperty : public Property {
  public:
    explicit IntProperty(const char* name) : Property('I', name) {}
    FreeRow operator[](int32_t value) const;
};

class FloatProperty : public Property {
  public:
    explicit FloatProperty(const char* name) : Property('F', name) {}
    FreeRow operator[](double value) const;
};

class DoubleProperty : public Property {
  public:
    explicit DoubleProperty(const char* name) : Property('D', name) {}
    FreeRow operator[](double value) const;
};

class StringProperty : public Property {
  public:
    explicit StringProperty(const char* name) : Property('S', name) {}
    FreeRow operator[](const char* value) const;
    FreeRow operator[](std::string_view value) const;
};

class BytesProperty : public Property {
  public:
    explicit BytesProperty(const char* name) : Property('B', name) {}
    FreeRow operator[](const ValueBuffer& value) const;
};

class ViewProperty : public Property {
  public:
    explicit ViewProperty(const char* name) : Property('V', name) {}
    FreeRow operator[](const View& value) const;
};

// ---------------------------------------------------------------------------
// Views

// A counted handle on a sequence. Copies share the sequence, so a change
// made through one is seen by all. Views made by SortOn, SortOnReverse and
// Select are read-only windows on this one that follow its changes; writes
// through them are ignored.
class View {
  public:
    // A new, empty view in memory.
    View();
    // A view on that sequence; null gives a new empty view.
    explicit View(Sequence* seq);
    // A new view in memory with that one property and no rows (used to
    // name sort keys).
    explicit View(const Property& prop);
    View(const View& other);
    View& operator=(const View& other);
    ~View();

    int32_t GetSize() const;
    // Makes the view have n rows: new rows hold every property's default,
    // surplus rows go from the end. `growBy` is a hint without effect.
    void SetSize(int32_t n, int32_t growBy = -1);
    void RemoveAt(int32_t index, int32_t count = 1);
    // Inserts `count` copies of `row` before `index`, adding the row's
    // properties that the view lacks.
    void InsertAt(int32_t index, const Row& row, int32_t count = 1);
    Row operator[](int32_t index) const;
    // Copies all values of `row` into row `index`, growing the view first
    // when it has index rows or fewer.
    void SetAt(int32_t index, const Row& row);
    // Sets prop in rows 0 to n-1 to values[0] to values[n-1], exactly as
    // setting them one row at a time in row order would (the property is
    // added when missing). When the view has n rows, all still holding the
    // property's default, in a stored view that nothing is derived from,
    // the column is written in one step, with the same bytes.
    void SetInts(const IntProperty& prop, const int32_t* values, int32_t n);
    void SetStrings(const StringProperty& prop, const std::string_view* values, int32_t n);
    // The texts of prop in all rows as one piece of bytes, where the view
    // keeps them so (a stored view, read and not changed): every row's
    // text followed by a zero byte, rows past the end of the bytes empty,
    // the last zero byte possibly missing. Readers that scan every row (Find)
    // test them there without a call or a copy per row. False for a view
    // in memory, a derived view or a changed column: read row by row then.
    // A view without the property gives true and no bytes (every text is
    // empty). The bytes stay valid until the view or its storage changes.
    bool GetStringBytes(const StringProperty& prop, std::string_view* bytes) const;
    // The integers of prop in all rows as one array (GetSize() values),
    // decoded from a stored column in one pass and kept until the view or
    // its storage changes: readers of every row (totals, export) then read
    // plain memory. False for a derived view or a view without the
    // property: read row by row then.
    bool GetInts(const IntProperty& prop, std::span<const int32_t>* values) const;
    // Appends a row with the values of `row`; returns its index.
    int32_t Add(const Row& row);
    // The first index at or after `start` whose row equals `key` in every
    // property of the key, or -1.
    int32_t Find(const Row& key, int32_t start = 0) const;
    // The index that `row` has in this view: its own index for a row of this
    // view, the index of the underlying row for a row of a view derived from
    // this one, otherwise -1.
    int32_t GetIndexOf(const Row& row) const;

    // Sorted ascending on the properties of `keys`, ties broken by the
    // remaining properties and then by position here.
    View SortOn(const View& keys) const;
    // As SortOn; the columns whose property `descending` has sort descending.
    View SortOnReverse(const View& keys, const View& descending) const;
    // The rows whose values equal those of `criterion`, property by
    // property, in this view's order.
    View Select(const Row& criterion) const;

    // The structure text of the view, e.g. "[name:S,files[name:S,size:I]]",
    // merging the nested structures of all rows; empty without properties.
    std::string Description() const;

    int NumProperties() const;
    Property NthProperty(int i) const;
    // The position of the property among this view's properties, or -1.
    int FindProperty(const Property& prop) const;

    Sequence* GetSequence() const { return sequence; }

  private:
    Sequence* sequence;
};

// A place in a view: a sequence and a row index. It holds no reference;
// it is valid while something else keeps the sequence alive.
class Row {
  public:
    Row(Sequence* seq, int32_t at) : sequence(seq), index(at) {}
    Row(const Row& other) = default;
    // Copies all values of `other` into this row, adding properties that the
    // target lacks and resetting to their defaults those the source lacks.
    // Assigning a row to itself changes nothing.
    Row& operator=(const Row& other);

    Sequence* GetSequence() const { return sequence; }
    int32_t Index() const { return index; }

  protected:
    Sequence* sequence;
    int32_t index;
};

// A row that owns a one-row table of its own.
class FreeRow : public Row {
  public:
    // A free row without properties.
    FreeRow();
    // A free row holding a copy of all values of `src`.
    explicit FreeRow(const Row& src);
    FreeRow(const FreeRow& other);
    FreeRow(FreeRow&& other) noexcept;
    FreeRow& operator=(const Row& other);
    FreeRow& operator=(const FreeRow& other);
    ~FreeRow();
};

// A new free row with the properties of `a`, in `a`'s order, then those of
// `b` that `a` lacks; where both have a property, `b`'s value wins.
FreeRow operator+(const Row& a, const Row& b);

// What ValueRef::PeekNested reads of one nested view at once: the texts of
// one string property and the integers of up to four integer properties.
// The caller names the properties (null ones are skipped) and reuses the
// object from row to row, so that its vectors keep their memory.
struct NestedPeek {
    static constexpr int kMaxInts = 4;

    const StringProperty* text = nullptr;
    const IntProperty* ints[kMaxInts] = {};

    // Filled by PeekNested: as PeekNestedStrings and PeekNestedInts give
    // them.
    std::string_view bytes;
    std::vector<int32_t> values[kMaxInts];
    int32_t rows = 0;
};

// One property of one row. It holds no reference.
class ValueRef {
  public:
    ValueRef(Sequence* seq, int32_t row, int property)
        : sequence(seq), index(row), propId(property) {}

    // The raw value; false (and `out` untouched) when the row lacks it.
    bool GetValue(ValueBuffer& out) const;
    // Stores the raw value, adding the property when missing; an empty
    // buffer stores the property's default.
    void SetValue(const ValueBuffer& value) const;

    int32_t GetInt() const;
    void SetInt(int32_t value) const;
    double GetFloat() const;
    void SetFloat(double value) const;
    double GetDouble() const;
    void SetDouble(double value) const;
    std::string GetString() const;
    void SetString(const char* value) const;
    void SetString(std::string_view value) const;
    // Fills `out` with the value's bytes: its own copy, or a reference to
    // the stored bytes that stays valid until that column next changes.
    // Works for strings too. `out` stays empty when the row lacks it.
    void GetBytes(ValueBuffer& out) const;
    void SetBytes(const ValueBuffer& value) const;
    // The nested view; a new empty view (not stored in the row) when the
    // row has none.
    View GetView() const;
    void SetView(const View& value) const;
    // For a row of a stored view whose nested view (this value) has not
    // been asked for yet: the texts of `prop` in that nested view's rows,
    // as its View::GetStringBytes would give them, and its row count, read
    // from the file without building the view. Readers that test every
    // name of every nested view (Find) then skip what building costs.
    // False when only the built view can say (the nested view is built or
    // changed, the row belongs to a view in memory or a derived view, or
    // `prop` is not a string there): read GetView() then. The bytes stay
    // valid until the storage changes or the next such call.
    bool PeekNestedStrings(const StringProperty& prop, std::string_view* bytes,
                           int32_t* rows) const;
    // As PeekNestedStrings, for the integers of `prop`: `values` holds one
    // per row of the nested view afterwards, decoded from the file in one
    // pass (all zero when the view lacks the property).
    bool PeekNestedInts(const IntProperty& prop, std::vector<int32_t>* values) const;
    // PeekNestedStrings and PeekNestedInts for several properties of the
    // nested view at once, finding its place in the file once: true when
    // every property named in `peek` could be read so (see NestedPeek).
    bool PeekNested(NestedPeek& peek) const;

  private:
    Sequence* sequence;
    int32_t index;
    int propId;
};

// ---------------------------------------------------------------------------
// Storage

class FileStrategy;

// Syncs the directory that holds `path` (the current directory for a bare
// name), so that a created, removed or renamed name is on the disk; the
// program's one directory sync. A file system that cannot sync a directory
// is taken as it is. Raises FileException naming the directory.
void SyncDirectoryOf(const std::string& path);

class Persist;

// One file and the views kept in it. The application asks for top-level
// views by description ("cats[name:S,size:I]"), stores whole views under a
// name, and commits. Changes reach the file only through Commit; a storage
// destroyed without one leaves the file as it was. Views taken from a
// storage may outlive it: they then hold a copy of their values in memory.
//
// Errors: a file that cannot be opened (read-only), or neither opened nor
// created (read-write), raises FileException from the constructor, as does
// a damaged file. A file that is not in this engine's layout opens as a
// storage without views. Commit raises FileException when another process
// has the file open (busy) or has changed it since it was loaded (changed
// on disk), and then writes nothing.
class Storage {
  public:
    enum Mode { kReadOnly = 0, kReadWrite = 1 };

    // Opens `fileName` for reading only (mode 0), or for reading and
    // writing, creating a missing file (mode 1), and loads its views.
    Storage(const char* fileName, int mode);
    // As above, through a file strategy of the caller's that is not yet
    // open (tests use one that injects faults).
    Storage(std::unique_ptr<FileStrategy> strategy, const char* fileName, int mode);
    // As the first form, over a descriptor the caller opened itself (for
    // instance after checking where the name leads); the storage takes it
    // over and closes it. `fileName` names the file in errors, and a commit
    // writes only while that name still leads to the open file.
    Storage(int descriptor, const char* fileName, int mode);
    ~Storage();

    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Makes the file have a top-level view of that description and returns
    // it. A list description defines or redefines one view (keeping the
    // properties whose name and type match, and the view's place); a plain
    // name removes the views of that name and returns an empty view.
    View GetAs(const char* description);
    // Defines the view `name` with the structure of `view`, stores a copy of
    // its rows, and returns the stored view.
    View SetAs(const char* name, const View& view);
    // The view property `name` of the root row: GetView reads the stored
    // view as it is (without restructuring it), SetView replaces its rows.
    ValueRef ViewRef(const char* name);
    // Writes every change to the file: 1 when data had changed, else 0.
    int Commit();
    // The row that holds the top-level views.
    Row RootRow();
    // The structure of the top-level views, e.g. "cats[name:S,size:I]"; empty
    // for a file without views.
    std::string Description() const;

  private:
    void Restructure(const std::string& userList);

    std::unique_ptr<FileStrategy> strategy;
    std::unique_ptr<Persist> persist;
    bool writable;
};

}  // namespace ravlin
