// Views, rows, free rows, value references and value buffers.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/engine.h"
#include "engine/format.h"
#include "engine/handler.h"
#include "engine/sequence.h"
#include "engine/stored_table.h"
#include "engine/table.h"

namespace ravlin {

// ---------------------------------------------------------------------------
// ValueBuffer

ValueBuffer::ValueBuffer(const void* bytes, uint32_t n)
    : data(static_cast<const uint8_t*>(bytes)), length(n) {}

// Assign looks at the current data and releases it, so the members must already have their empty
// defaults at this point.
ValueBuffer::ValueBuffer(const void* bytes, uint32_t n, bool copy) {
    Assign(bytes, n, copy);
}

ValueBuffer::ValueBuffer(const ValueBuffer& other) {
    CopyFrom(other);
}

ValueBuffer::ValueBuffer(ValueBuffer&& other) noexcept {
    TakeFrom(other);
}

ValueBuffer& ValueBuffer::operator=(const ValueBuffer& other) {
    // Release() would free the very block that is about to be copied.
    if (this != &other) {
        Release();
        CopyFrom(other);
    }
    return *this;
}

ValueBuffer& ValueBuffer::operator=(ValueBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        TakeFrom(other);
    }
    return *this;
}

// Inline bytes are copied (they live inside `other`); a heap block or a
// borrowed pointer changes hands, leaving `other` empty.
void ValueBuffer::TakeFrom(ValueBuffer& other) noexcept {
    if (other.IsInline()) {
        // An inline value fits inlineBytes, so this copy never allocates, which the noexcept moves
        // depend on. The source keeps its value here, unlike in the heap and borrowed cases.
        CopyFrom(other);
        return;
    }
    data = other.data;
    length = other.length;
    owned = other.owned;
    // With owned cleared too, the destructor of other cannot free the block that now belongs to
    // this buffer.
    other.data = nullptr;
    other.length = 0;
    other.owned = 0;
}

ValueBuffer::~ValueBuffer() {
    Release();
}

void ValueBuffer::Release() {
    // Only blocks from new uint8_t[] are marked owned; inline bytes and borrowed pointers are
    // simply dropped.
    if (owned) delete[] data;
    data = nullptr;
    length = 0;
    owned = 0;
}

// Copies by kind: a borrowed buffer yields another borrower of the same memory, an inline or heap
// value is duplicated. The old value must be released beforehand, because the borrowing branch
// overwrites data without freeing it.
void ValueBuffer::CopyFrom(const ValueBuffer& other) {
    if (other.Borrowed() || other.data == nullptr) {
        data = other.data;
        length = other.length;
        owned = 0;
    } else {
        std::memcpy(SetLength(other.length), other.data, other.length);
    }
}

// Gives room for n bytes and leaves them unset for the caller to fill. The old value is gone on
// return, so a caller that still needs those bytes has to save them first, as Assign does.
uint8_t* ValueBuffer::SetLength(uint32_t n) {
    Release();
    // The old value is already released here, so if the allocation throws, the buffer is left
    // empty but consistent. Up to kInlineSize bytes stay inline: 16 do, 17 take a block.
    uint8_t* bytes = n <= kInlineSize ? inlineBytes : new uint8_t[n];
    data = bytes;
    length = n;
    owned = n > kInlineSize ? 1 : 0;
    return bytes;
}

uint8_t* ValueBuffer::SetLengthZeroed(uint32_t n) {
    uint8_t* bytes = SetLength(n);
    std::memset(bytes, 0, n);
    return bytes;
}

void ValueBuffer::Assign(const void* bytes, uint32_t n, bool copy) {
    if (copy) {
        // The source may be this buffer's own bytes.
        if (bytes == data && !Borrowed()) return;
        if (n <= kInlineSize) {
            // The source may lie inside this buffer, whose storage SetLength frees or reuses, so
            // the bytes are parked in scratch first. With n == 0 the source is not read and may be
            // null.
            uint8_t scratch[kInlineSize];
            if (n > 0) std::memcpy(scratch, bytes, n);
            std::memcpy(SetLength(n), scratch, n);
        } else {
            // The new block is filled before the old one is released, so the source may be part of
            // the old block, and a failed allocation leaves the old value intact.
            uint8_t* block = new uint8_t[n];
            std::memcpy(block, bytes, n);
            Release();
            data = block;
            length = n;
            owned = 1;
        }
    } else {
        // Only the pointer is kept, so the bytes must outlive this buffer. Release() has set owned
        // to 0, which keeps them from being deleted later.
        Release();
        data = static_cast<const uint8_t*>(bytes);
        length = n;
    }
}

void ValueBuffer::MakeOwned() {
    // A borrowed buffer gets past the early return in Assign, so its bytes are really copied,
    // inline or to the heap by size. Inline and owned buffers stay as they are.
    if (Borrowed()) Assign(data, length, true);
}

void ValueBuffer::Clear() {
    Release();
}

// ---------------------------------------------------------------------------
// Views

View::View() : sequence(new TableSequence) {
    // A new sequence starts without references; the view takes the first, and the Release() in the
    // destructor matches it.
    sequence->AddRef();
}

// Null is replaced by a new empty table, so the sequence of a view is never null and the other
// methods use it without a check. ValueRef::GetView relies on this.
View::View(Sequence* seq) : sequence(seq != nullptr ? seq : new TableSequence) {
    sequence->AddRef();
}

View::View(const Property& prop) : View() {
    // Passing true creates the column, so the result is a view with one property and no rows, as
    // used for sort keys.
    sequence->FindHandler(prop.Id(), true);
}

View::View(const View& other) : sequence(other.sequence) {
    sequence->AddRef();
}

View& View::operator=(const View& other) {
    if (sequence != other.sequence) {
        // The new reference is taken before the old one is dropped: the old sequence may hold the
        // last other reference to the new one, for example as a nested view.
        other.sequence->AddRef();
        sequence->Release();
        sequence = other.sequence;
    }
    return *this;
}

View::~View() {
    sequence->Release();
}

int32_t View::GetSize() const {
    return sequence->NumRows();
}

// The second argument is accepted but ignored.
void View::SetSize(int32_t n, int32_t) {
    sequence->Resize(n);
}

void View::RemoveAt(int32_t index, int32_t count) {
    sequence->RemoveRows(index, count);
}

void View::InsertAt(int32_t index, const Row& row, int32_t count) {
    sequence->InsertRows(index, row, count);
}

// The row is a position, not a copy: after rows are inserted or removed before it, the same Row
// refers to different values.
Row View::operator[](int32_t index) const {
    return Row(sequence, index);
}

void View::SetAt(int32_t index, const Row& row) {
    // Setting index 7 in a view of three rows first grows it to eight, with defaults in between.
    if (GetSize() <= index) SetSize(index + 1);
    sequence->SetRow(index, row);
}

namespace {

// The column format of exactly type F that holds propId for every one of
// the n rows of seq and may be written without telling anyone, or null.
template <typename F>
F* WholeColumnFormat(Sequence* seq, int propId, int32_t n) {
    // The bulk fill sends no change notices, so it is ruled out while dependents listen, and n
    // must cover the whole column.
    if (!seq->AcceptsWrites() || seq->HasDependents() || n != seq->NumRows()) return nullptr;
    auto* table = dynamic_cast<TableSequence*>(seq);
    if (table == nullptr || table->Stored() == nullptr) return nullptr;
    // Passing true adds the column if it is missing, so the property may have been added even when
    // null is returned below. The row-by-row path needs that column anyway.
    const int h = seq->FindHandler(propId, true);
    if (h < 0) return nullptr;
    Handler* handler = seq->NthHandler(h);
    // The type must match exactly: dynamic_cast would also accept a derived format, which may keep
    // its values in another way.
    if (typeid(*handler) != typeid(F)) return nullptr;
    return static_cast<F*>(handler);
}

}  // namespace

void View::SetInts(const IntProperty& prop, const int32_t* values, int32_t n) {
    if (n <= 0) return;
    // FillFromDefault can decline by returning false; the loop below then writes the values one by
    // one through SetValue, which works on other kinds of sequence too.
    if (auto* format = WholeColumnFormat<IntegerFormat>(sequence, prop.Id(), n))
        if (format->FillFromDefault(values, n)) return;
    for (int32_t r = 0; r < n; ++r) prop(Row(sequence, r)).SetInt(values[r]);
}

void View::SetStrings(const StringProperty& prop, const std::string_view* values, int32_t n) {
    if (n <= 0) return;
    if (auto* format = WholeColumnFormat<StringFormat>(sequence, prop.Id(), n))
        if (format->FillFromDefault(values, n)) return;
    // The values are string views with their own length, so they need no terminator and may
    // contain zero bytes.
    for (int32_t r = 0; r < n; ++r) prop(Row(sequence, r)).SetString(values[r]);
}

int32_t View::Add(const Row& row) {
    int32_t n = GetSize();
    // Growing at the end leaves the existing indexes alone, so the row may be one of this view's
    // own and is still read correctly below.
    SetSize(n + 1);
    sequence->SetRow(n, row);
    return n;
}

// Scans forward from start, a negative start counting as 0, and returns the first row that equals
// the key in each property the key has, or -1. Properties only the view has are ignored.
int32_t View::Find(const Row& key, int32_t start) const {
    // The key is copied first: it may be a row of this very view.
    FreeRow copy(key);
    Sequence* keys = copy.GetSequence();
    int numKeys = keys->NumHandlers();
    // The handlers are looked up once; the pointers stay valid during the scan because nothing
    // changes the private copy.
    std::vector<Handler*> keyHandlers(numKeys);
    for (int k = 0; k < numKeys; ++k) keyHandlers[k] = keys->NthHandler(k);

    ValueBuffer value;
    int32_t size = GetSize();
    for (int32_t i = std::max<int32_t>(start, 0); i < size; ++i) {
        bool equal = true;
        for (int k = 0; k < numKeys && equal; ++k) {
            Handler* keyHandler = keyHandlers[k];
            value.Clear();
            if (!sequence->GetValue(i, keyHandler->PropId(), value)) {
                // A property the view lacks is compared as its default, so a key with v_date 0
                // matches such a row and v_date 1 does not.
                keyHandler->ClearValue(value);
            }
            // The key's handler does the comparing, so the rules of the type apply; strings, for
            // instance, match regardless of letter case.
            equal = keyHandler->Compare(0, value) == 0;
        }
        // A key without properties never clears equal, so it matches the first row looked at.
        if (equal) return i;
    }
    return -1;
}

int32_t View::GetIndexOf(const Row& row) const {
    // The row's own sequence does the mapping, so a row of a view derived from this one gives its
    // index here. A row of an unrelated view gives -1.
    return row.GetSequence()->RemapIndex(row.Index(), sequence);
}

int View::NumProperties() const {
    return sequence->NumHandlers();
}

Property View::NthProperty(int i) const {
    return Property(sequence->NthPropId(i));
}

// Lends the bytes in the handler's memory without copying them. True with empty bytes also covers
// a missing property; false means the bytes are not available this way and the caller must read
// row by row.
bool View::GetStringBytes(const StringProperty& prop, std::string_view* bytes) const {
    *bytes = std::string_view();
    const int i = sequence->FindHandler(prop.Id(), false);
    if (i < 0) return true;
    // A column owned by another sequence, as in a derived view, may have its rows in another order
    // or number.
    if (sequence->HandlerOwner(i) != sequence) return false;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!sequence->NthHandler(i)->StringBytes(&data, &size)) return false;
    *bytes = std::string_view(reinterpret_cast<const char*>(data), size);
    return true;
}

// Lends the whole column as one array. Unlike GetStringBytes, a missing property gives false, so
// the caller has to supply the zeros itself.
bool View::GetInts(const IntProperty& prop, std::span<const int32_t>* values) const {
    *values = {};
    const int i = sequence->FindHandler(prop.Id(), false);
    if (i < 0 || sequence->HandlerOwner(i) != sequence) return false;
    const int32_t n = sequence->NumRows();
    // An empty view succeeds with an empty span, without asking the handler, whose null would read
    // as a refusal.
    if (n <= 0) return true;
    const int32_t* data = sequence->NthHandler(i)->IntArray();
    if (data == nullptr) return false;
    *values = std::span<const int32_t>(data, static_cast<std::size_t>(n));
    return true;
}

int View::FindProperty(const Property& prop) const {
    return sequence->FindHandler(prop.Id(), false);
}

// The structure text merges the structures of the nested views of all rows
// into one level table, then writes it out.
namespace {

// The type text is one letter, or '?' for a property whose type differs
// between the nested views of different rows.
struct DescriptionEntry {
    std::string name;
    char type;
    // Index into levels of the nested structure; 0 means none yet, which is unambiguous because
    // level 0 is the root and never a child.
    int child = 0;
};

// Merge() collects the structure and Text() then writes it. The tree is kept flat: an entry refers
// to its nested level by index, so the nested views of all rows can be merged into one level.
class DescriptionBuilder {
  public:
    DescriptionBuilder() : levels(1) {}

    // Adds the properties of view to a level that may already have entries from other rows. Names
    // are matched without regard to case, and the first spelling and position seen are kept.
    void Merge(Sequence* view, int level) {
        // A view nested (directly or not) inside itself is described once.
        if (std::find(active.begin(), active.end(), view) != active.end()) return;
        // Only views on the current path are listed. The pop at the end lets the same view be met
        // again in another row or property, which is no cycle.
        active.push_back(view);
        for (int h = 0; h < view->NumHandlers(); ++h) {
            Property prop(view->NthPropId(h));
            std::string name = prop.Name();
            const char letter = AsciiUpper(prop.Type());

            std::vector<DescriptionEntry>& entries = levels[level];
            size_t e = 0;
            while (e < entries.size() && CompareNoCase(entries[e].name, name) != 0) ++e;
            if (e == entries.size()) entries.push_back({name, letter, 0});

            if (levels[level][e].type != letter) {
                // From here on no type letter equals the entry's type, so it stays '?', and Text()
                // no longer looks at its child level.
                levels[level][e].type = '?';
            } else if (letter == 'V') {
                if (levels[level][e].child == 0) {
                    // Growing levels may move its elements, here or in the recursive call, which
                    // makes the reference entries invalid. That is why the entry is reached by
                    // index again from here on.
                    levels.emplace_back();
                    levels[level][e].child = static_cast<int>(levels.size()) - 1;
                }
                int child = levels[level][e].child;
                ValueBuffer value;
                for (int32_t r = 0; r < view->NumRows(); ++r) {
                    value.Clear();
                    if (!view->GetValue(r, prop.Id(), value)) continue;
                    Sequence* nested = SequenceFromValue(value);
                    // Every row merges into the same child level, so a first row with v_name and a
                    // second with v_date together give both.
                    if (nested != nullptr) Merge(nested, child);
                }
            }
        }
        active.pop_back();
    }

    std::string Text(int level) const {
        std::string text;
        bool first = true;
        for (const DescriptionEntry& entry : levels[level]) {
            std::string part = entry.name;
            if (entry.type == 'V') {
                std::string nested = Text(entry.child);
                // A nested level without text drops the property, name included. This covers empty
                // views and views cut off because they contain themselves.
                if (nested.empty()) continue;
                part += nested;
            } else {
                part += ':';
                part += entry.type;
            }
            // The opening bracket is written with the first part that is kept, not before the
            // loop, so a level with nothing to show gives "" and its parent can leave it out.
            text += first ? "[" : ",";
            text += part;
            first = false;
        }
        if (!first) text += ']';
        return text;
    }

  private:
    std::vector<std::vector<DescriptionEntry>> levels;
    // Borrowed pointers to the views being merged, outermost first.
    std::vector<Sequence*> active;
};

}  // namespace

std::string View::Description() const {
    DescriptionBuilder builder;
    builder.Merge(sequence, 0);
    return builder.Text(0);
}

// ---------------------------------------------------------------------------
// Rows

Row& Row::operator=(const Row& other) {
    // Assigning copies the values into this row's place; it does not make the Row refer to another
    // row. Assigning a row to itself is skipped, so it sends no change notice either.
    if (sequence != other.sequence || index != other.index) sequence->SetRow(index, other);
    return *this;
}

// A free row is row 0 of a private table, to which it holds a reference. The row must exist before
// SetRow or SetValue can fill it.
FreeRow::FreeRow() : Row(new TableSequence, 0) {
    sequence->AddRef();
    sequence->SetNumRows(1);
}

FreeRow::FreeRow(const Row& src) : FreeRow() {
    sequence->SetRow(0, src);
}

// Needed beside the constructor from Row, which is not a copy constructor: the declared move
// constructor would otherwise leave the implicit copy deleted.
FreeRow::FreeRow(const FreeRow& other) : FreeRow() {
    sequence->SetRow(0, other);
}

FreeRow::FreeRow(FreeRow&& other) noexcept : Row(other.sequence, 0) {
    // The reference changes hands, so the moved-from row has no table and can only be destroyed;
    // the destructor checks for that.
    other.sequence = nullptr;
}

FreeRow& FreeRow::operator=(const Row& other) {
    Row::operator=(other);
    return *this;
}

FreeRow& FreeRow::operator=(const FreeRow& other) {
    Row::operator=(other);
    return *this;
}

FreeRow::~FreeRow() {
    if (sequence != nullptr) sequence->Release();
}

FreeRow operator+(const Row& a, const Row& b) {
    // Starts with a copy of the first row, so the values written below replace those of properties
    // both rows have, and neither source row changes.
    FreeRow result(a);
    Sequence* source = b.GetSequence();
    ValueBuffer value;
    for (int h = 0; h < source->NumHandlers(); ++h) {
        int propId = source->NthPropId(h);
        value.Clear();
        if (source->GetValue(b.Index(), propId, value)) {
            result.GetSequence()->SetValue(0, propId, value);
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Value references and typed properties

bool ValueRef::GetValue(ValueBuffer& out) const {
    return sequence->GetValue(index, propId, out);
}

void ValueRef::SetValue(const ValueBuffer& value) const {
    sequence->SetValue(index, propId, value);
}

// A missing property reads as T{}, that is zero, and no column is created.
template <typename T>
static T ReadScalar(Sequence* seq, int32_t index, int propId) {
    ValueBuffer value;
    if (!seq->GetValue(index, propId, value)) return T{};
    return ScalarFromValue<T>(value);
}

template <typename T>
static void WriteScalar(Sequence* seq, int32_t index, int propId, T scalar) {
    ValueBuffer value;
    ScalarToValue(scalar, value);
    seq->SetValue(index, propId, value);
}

int32_t ValueRef::GetInt() const {
    return sequence->GetIntValue(index, propId);
}

void ValueRef::SetInt(int32_t v) const {
    WriteScalar(sequence, index, propId, v);
}

double ValueRef::GetFloat() const {
    // The property stores a float although the interface uses double, so a value such as 0.1 comes
    // back rounded to float precision.
    return ReadScalar<float>(sequence, index, propId);
}

void ValueRef::SetFloat(double v) const {
    WriteScalar(sequence, index, propId, static_cast<float>(v));
}

double ValueRef::GetDouble() const {
    return ReadScalar<double>(sequence, index, propId);
}

void ValueRef::SetDouble(double v) const {
    WriteScalar(sequence, index, propId, v);
}

std::string ValueRef::GetString() const {
    ValueBuffer value;
    if (!sequence->GetValue(index, propId, value)) return std::string();
    // The stored length is used, so zero bytes inside the text are kept.
    return std::string(reinterpret_cast<const char*>(value.Data()), value.Length());
}

void ValueRef::SetString(const char* v) const {
    // A null pointer is stored as the empty string.
    SetString(std::string_view(v != nullptr ? v : ""));
}

void ValueRef::SetString(std::string_view v) const {
    // The buffer borrows the characters of v for the duration of this call, so nothing is copied
    // here.
    sequence->SetValue(index, propId, ValueBuffer(v.data(), static_cast<uint32_t>(v.size())));
}

void ValueRef::GetBytes(ValueBuffer& out) const {
    sequence->GetValue(index, propId, out);
}

void ValueRef::SetBytes(const ValueBuffer& v) const {
    sequence->SetValue(index, propId, v);
}

View ValueRef::GetView() const {
    ValueBuffer value;
    // The new view is not stored in the row: rows added to it are lost to the row unless the
    // caller passes it to SetView.
    if (!sequence->GetValue(index, propId, value)) return View();
    return View(SequenceFromValue(value));
}

namespace {

// The stored table that holds the nested views of property `propId` of a
// stored view's rows, or null when the sequence is no such view; `*column`
// is the property's column in it.
StoredTable* NestedViewTable(Sequence* sequence, int propId, int32_t index, int* column) {
    const int h = sequence->FindHandler(propId, false);
    // Only a column the sequence owns qualifies, since the row index is used below directly as a
    // row of the stored table.
    if (h < 0 || sequence->HandlerOwner(h) != sequence) return nullptr;
    const Handler* handler = sequence->NthHandler(h);
    if (typeid(*handler) != typeid(ViewFormat)) return nullptr;
    const auto* format = static_cast<const ViewFormat*>(handler);
    if (format->Table() == nullptr || index < 0 || index >= sequence->NumRows()) return nullptr;
    *column = format->ColumnIndex();
    return format->Table();
}

}  // namespace

bool ValueRef::PeekNestedStrings(const StringProperty& prop, std::string_view* bytes,
                                 int32_t* rows) const {
    *bytes = std::string_view();
    *rows = 0;
    int column = 0;
    StoredTable* table = NestedViewTable(sequence, propId, index, &column);
    // Without a table the outputs stay empty, as set above, and the caller can fall back to
    // GetView.
    return table != nullptr && table->PeekStrings(column, index, prop.Id(), bytes, rows);
}

bool ValueRef::PeekNestedInts(const IntProperty& prop, std::vector<int32_t>* values) const {
    int column = 0;
    StoredTable* table = NestedViewTable(sequence, propId, index, &column);
    if (table == nullptr) {
        values->clear();
        return false;
    }
    // Decodes over the vector's old values rather than clearing it first.
    return table->PeekInts(column, index, prop.Id(), values);
}

bool ValueRef::PeekNested(NestedPeek& peek) const {
    int column = 0;
    StoredTable* table = NestedViewTable(sequence, propId, index, &column);
    if (table != nullptr && table->PeekNested(column, index, peek)) return true;
    // Reached both without a table and after a failed peek, so values of an earlier call cannot
    // pass for the result. The vectors are emptied one by one, keeping their number and capacity
    // for the next call.
    peek.bytes = std::string_view();
    peek.rows = 0;
    for (std::vector<int32_t>& values : peek.values) values.clear();
    return false;
}

void ValueRef::SetView(const View& v) const {
    ValueBuffer value;
    // The value carries a reference to the sequence, not its rows, so later changes to v show in
    // the nested view as well.
    SequenceToValue(v.GetSequence(), value);
    sequence->SetValue(index, propId, value);
}

// Shared by the operator[] of the typed properties: the free row starts without columns, and
// SetValue adds the single one needed.
static FreeRow OneValueRow(int propId, const ValueBuffer& value) {
    FreeRow row;
    row.GetSequence()->SetValue(0, propId, value);
    return row;
}

// T decides how many bytes are stored, so it must be the type the property reads back: int32_t,
// float or double.
template <typename T>
static FreeRow OneScalarRow(int propId, T scalar) {
    ValueBuffer value;
    ScalarToValue(scalar, value);
    return OneValueRow(propId, value);
}

FreeRow IntProperty::operator[](int32_t value) const {
    return OneScalarRow(id, value);
}

FreeRow FloatProperty::operator[](double value) const {
    // Without the cast T would be double, and eight bytes would go into a property that is read as
    // a four-byte float.
    return OneScalarRow(id, static_cast<float>(value));
}

FreeRow DoubleProperty::operator[](double value) const {
    return OneScalarRow(id, value);
}

FreeRow StringProperty::operator[](const char* value) const {
    return (*this)[std::string_view(value != nullptr ? value : "")];
}

FreeRow StringProperty::operator[](std::string_view value) const {
    // The temporary buffer only borrows the characters, which is enough because the row is built
    // before the expression ends.
    return OneValueRow(id, ValueBuffer(value.data(), static_cast<uint32_t>(value.size())));
}

FreeRow BytesProperty::operator[](const ValueBuffer& value) const {
    return OneValueRow(id, value);
}

FreeRow ViewProperty::operator[](const View& value) const {
    ValueBuffer buffer;
    SequenceToValue(value.GetSequence(), buffer);
    return OneValueRow(id, buffer);
}

}  // namespace ravlin
