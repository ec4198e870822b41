/*
 * Turns rows of nested views into in-memory tables on demand, reads unbuilt ones straight from the
 * tree facts, and drops tables that have fallen out of use. A 16-byte entry in the parent's column
 * ties a row to its table, its row count and its facts instance. Subtable builds a table from that
 * entry through InitNested and BuildSequence and registers it with the StoreContext, whose Sweep
 * later asks CanDrop and calls Drop to put the count and facts back. The Peek methods go from the
 * entry to the instance, its words and the file bytes. Nested tables must go before the column
 * holding their entries.
 */
#include "engine/stored_table.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "engine/column.h"
#include "engine/field.h"
#include "engine/file.h"
#include "engine/format.h"
#include "engine/int_codec.h"
#include "engine/table.h"

namespace ravlin {

namespace {

// A property whose stored type letter this engine does not know: its column
// is kept as it is, and it reads as empty.
class OpaqueFormat : public Format {
  public:
    void ClearValue(ValueBuffer& out) override { out.Clear(); }
    void GetBytes(int32_t, ValueBuffer& out) override { out.Clear(); }
    void SetBytes(int32_t, const ValueBuffer&) override {}
    // Every row reads as empty, so an empty value compares equal and any other value sorts after
    // the row.
    int Compare(int32_t, const ValueBuffer& value) override { return value.Empty() ? 0 : -1; }
    void InsertValues(int32_t, const ValueBuffer&, int32_t) override {}
    void RemoveValues(int32_t, int32_t) override {}
};

// The in-memory image of one nested-view entry. With 8-byte pointers it fills the slot exactly, 8
// + 4 + 4 = 16, so a further field needs a larger kEntrySize. All zero bytes must keep meaning "no
// table, no rows, no facts", because new slots are made by zero-filling.
struct EntryBytes {
    StoredTable* table;
    int32_t count;
    uint32_t facts;
};
static_assert(sizeof(EntryBytes) <= StoredTable::kEntrySize);

// The entry is copied out with memcpy and not used in place, so it stays valid when a later write
// moves the column's bytes. CopyOut serves when PieceAt gives no direct pointer to the whole
// entry.
void ReadEntry(Column* column, uint32_t at, EntryBytes& entry) {
    if (const uint8_t* piece = column->PieceAt(at, sizeof entry)) {
        std::memcpy(&entry, piece, sizeof entry);
    } else {
        column->CopyOut(at, &entry, sizeof entry);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// StoreContext

const StoreContext::Shape& StoreContext::FindShape(const Field* structure) {
    // The cache is keyed by the Field's address. A freed Field whose address is used again would
    // find the old shape, which is why replacing the root's structure has to be paired with
    // ForgetProperties.
    auto found = shapes.find(structure);
    if (found != shapes.end()) {
        lastStructure = structure;
        lastShape = &found->second;
        return found->second;
    }
    Shape made;
    made.properties.reserve(static_cast<std::size_t>(structure->NumRowFields()));
    try {
        // Types and properties are filled in step, so index i in both means row field i. The shape
        // enters the map after the loop, so an exception here leaves no half-made shape behind.
        for (int i = 0; i < structure->NumRowFields(); ++i) {
            const Field* field = structure->RowField(i);
            char type = StoredTable::TypeOf(field);
            made.types.push_back(type);
            made.properties.emplace_back(type, field->Name());
        }
    } catch (const std::length_error&) {
        // Property ids are 16-bit; a file may not name more than they hold.
        throw FileException(FileException::Cause::damaged, -1, strategy->FileName(),
                            "the file names more properties than can be in use at once");
    }
    const Shape& shape = shapes.emplace(structure, std::move(made)).first->second;
    lastStructure = structure;
    lastShape = &shape;
    return shape;
}

// The table remembers its own index in the list, which lets Untrack remove it without a search.
void StoreContext::Track(StoredTable* table) {
    table->trackedAt = static_cast<int32_t>(built.size());
    built.push_back(table);
}

// Removal fills the gap with the last entry, so the order of the list is not kept. With [A, B, C],
// untracking A gives [C, B] and C's index becomes 0. The early return covers tables that were
// never tracked, such as one whose building failed, since every destructor comes through here.
void StoreContext::Untrack(StoredTable* table) {
    if (table->trackedAt < 0) return;
    std::size_t at = static_cast<std::size_t>(table->trackedAt);
    built[at] = built.back();
    built[at]->trackedAt = static_cast<int32_t>(at);
    built.pop_back();
    // Set last: when the table is itself the final entry, the lines above have just written its
    // old index back into it.
    table->trackedAt = -1;
}

void StoreContext::Sweep(StoredTable* keep) {
    if (built.size() < sweepAt) return;
    // Pins the table about to gain a child and its ancestors, as dropping one of them would pull
    // the parent out from under the caller. The root is its own parent, so the walk has to end
    // there explicitly.
    for (StoredTable* t = keep; t != nullptr && !t->pinned; t = t->IsRoot() ? nullptr : t->parent) {
        t->pinned = true;
    }
    // Backwards: a drop moves the last entry into the dropped one's place,
    // and that entry has been looked at already.
    for (std::size_t i = built.size(); i-- > 0;) {
        // Dropping a child lowers its parent's builtChildren, so a parent that stands earlier in
        // the list may go in this same pass.
        if (i < built.size() && built[i]->CanDrop()) built[i]->Drop();
    }
    for (StoredTable* t = keep; t != nullptr && t->pinned; t = t->IsRoot() ? nullptr : t->parent) {
        t->pinned = false;
    }
    // The next sweep waits until the list has doubled, which keeps the cost of sweeping in
    // proportion to the tables built. If 300 remain, it runs at 600; if 40 remain, at the minimum
    // of 256.
    sweepAt = std::max(kKeepBuilt, 2 * built.size());
}

StoreContext::~StoreContext() {
    ReleaseReadBlock(peeked);
}

// Returned pointers last until a later call borrows another block, so a caller must finish with
// one result before it peeks again. The end of the range is added up in 64 bits, since position
// plus size could wrap in 32.
const std::uint8_t* StoreContext::PeekBytes(std::uint32_t position, std::uint32_t size) {
    // The piece of the last peek serves again while it is the strategy's
    // current one (no write since) and holds the bytes: a walk over the
    // directories of a mapped file peeks into the one mapping.
    if (peeked != nullptr && peeked == strategy->CurrentReadBlock() && position >= peeked->start &&
        std::uint64_t{position} + size <= std::uint64_t{peeked->start} + peeked->length &&
        !MappingLost(peeked)) {
        return peeked->data + (position - peeked->start);
    }
    ReadBlock* block = nullptr;
    const std::uint8_t* bytes = strategy->BorrowBytes(position, size, &block);
    // The old block is released after the new one has been borrowed, so if BorrowBytes throws,
    // `peeked` still names a block that the context holds.
    ReleaseReadBlock(peeked);
    peeked = block;
    return bytes;
}

// ---------------------------------------------------------------------------
// StoredTable

StoredTable::StoredTable(StoreContext* owner) : context(owner) {}

// Clear also resets the entry in the parent. Code that wants the row's count or facts to survive
// the table must save them before the delete and write them back afterwards, as Drop and the error
// path of Subtable do.
StoredTable::~StoredTable() {
    Clear();
    context->Untrack(this);
}

std::unique_ptr<Column> StoredTable::NewColumn() const {
    return std::unique_ptr<Column>(new (context->Arena()) Column(Strategy()));
}

FileStrategy* StoredTable::Strategy() const {
    return context->Strategy();
}

bool StoredTable::CanDrop() const {
    // A reference count of 1 is the table's own reference. More handlers than stored types means
    // that properties were added in memory without a restructure; their values are not in the
    // facts, so rebuilding would lose them.
    if (changed || inUse || pinned || builtChildren != 0 || IsRoot() || sequence == nullptr ||
        sequence->RefCount() != 1 || sequence->HasDependents() ||
        sequence->NumHandlers() != static_cast<int>(types.size())) {
        return false;
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (types[i] == 'V') continue;  // entries are never written
        const Column* column = columns[i].get();
        if (column->IsDirty()) return false;
        // A bytes property has a second column, which may have been written even though the first
        // is untouched.
        if (const Column* aux = column->AuxColumnIfAny(); aux != nullptr && aux->IsDirty())
            return false;
    }
    return true;
}

// Everything needed after the delete is copied to locals first. The facts number comes from
// builtFrom because RecordRowCount rewrites the entry with facts 0. For a table of 5 rows built
// from instance 12, the destructor leaves the entry as null, 0, 0 and the last line makes it null,
// 5, 12, ready to be built again.
void StoredTable::Drop() {
    StoredTable* owner = parent;
    int field = fieldInParent;
    int32_t row = rowInParent;
    int32_t count = owner->EntryCount(field, row);
    uint32_t from = builtFrom;
    delete this;  // clears its entry
    owner->SetEntry(field, row, nullptr, count, from);
}

StoredTable::Nested StoredTable::NestedAt(int fieldIndex, int32_t row) const {
    Column* column = columns[static_cast<std::size_t>(fieldIndex)].get();
    // Computed in 64 bits so that a large row cannot wrap round to a valid offset. Row 3 takes
    // bytes 48 to 63 and needs a column of at least 64 bytes; rows beyond the end read as having
    // no table, rows or facts.
    uint64_t at = static_cast<uint64_t>(row) * kEntrySize;
    if (row < 0 || at + kEntrySize > column->Size()) return Nested{nullptr, 0, 0};
    EntryBytes entry;
    ReadEntry(column, static_cast<uint32_t>(at), entry);
    return Nested{entry.table, entry.count, entry.facts};
}

// The gate for all peeks. True with a null instance means an empty view; false means that the
// caller has to go through the table itself, either because one is built and may hold newer values
// or because the facts do not fit the entry.
bool StoredTable::PeekFacts(int fieldIndex, int32_t row, const TreeFacts::Instance** instance,
                            const StoreContext::Shape** shape, int32_t* rows) {
    *instance = nullptr;
    *shape = nullptr;
    *rows = 0;
    if (types[static_cast<std::size_t>(fieldIndex)] != 'V') return false;
    const Nested entry = NestedAt(fieldIndex, row);
    if (entry.table != nullptr) return false;
    // Rows without facts have nothing in the file to read, so a count above 0 here cannot be
    // answered by a peek.
    if (entry.facts == 0) {
        // No facts and no table: an empty view, as building would make it.
        return entry.rows == 0;
    }
    const TreeFacts& tree = context->Facts();
    // The stream form keeps columns inside the old tree, to be written anew.
    if (tree.inlineColumns || entry.facts >= tree.instances.size()) return false;
    const TreeFacts::Instance& found = tree.instances[entry.facts];
    // A count that differs from the instance's shows that the facts do not describe this row as it
    // is now.
    if (static_cast<int32_t>(found.rows) != entry.rows) return false;
    *instance = &found;
    *shape = &context->ShapeOf(structure->RowField(fieldIndex));
    *rows = entry.rows;
    return true;
}

// The words carry no index, so the property is found by stepping over the fields before it. The
// step sizes must match the way InitNested consumes the words.
const uint32_t* StoredTable::FactsWordsOf(const TreeFacts::Instance& instance,
                                          const StoreContext::Shape& shape, int propId,
                                          char* type) const {
    const uint32_t* word = context->Facts().words.data() + instance.first;
    for (std::size_t i = 0; i < shape.properties.size(); ++i) {
        const char letter = shape.types[i];
        if (shape.properties[i].Id() == propId) {
            *type = letter;
            return word;
        }
        // A nested view takes one word per row, a bytes field two size and position pairs, other
        // fields one pair. For types "SVI" and 3 rows, the integer field starts at first + 2 + 3 =
        // first + 5.
        word += letter == 'V' ? instance.rows : letter == 'B' ? 4 : 2;
    }
    *type = 0;
    return nullptr;
}

// Null words together with a true result mean that the view is empty without facts or lacks the
// property; the PeekedStrings and PeekedInts helpers turn that into empty texts and zeros.
bool StoredTable::PeekColumn(int fieldIndex, int32_t row, int propId, const uint32_t** words,
                             char* type, int32_t* rows) {
    *words = nullptr;
    *type = 0;
    const TreeFacts::Instance* instance = nullptr;
    const StoreContext::Shape* shape = nullptr;
    if (!PeekFacts(fieldIndex, row, &instance, &shape, rows)) return false;
    if (instance != nullptr) *words = FactsWordsOf(*instance, *shape, propId, type);
    return true;
}

// Gives the bytes of the whole string column in one piece, not split by row. They point into the
// block held by PeekBytes and go stale when a later peek replaces that block.
bool StoredTable::PeekedStrings(const uint32_t* words, char type, std::string_view* bytes) {
    *bytes = std::string_view();
    // A view without the property: every text is empty.
    if (words == nullptr) return true;
    if (type != 'S') return false;
    if (words[0] != 0) {
        *bytes = std::string_view(
            reinterpret_cast<const char*>(context->PeekBytes(words[1], words[0])), words[0]);
    }
    return true;
}

bool StoredTable::PeekedInts(const uint32_t* words, char type, int32_t rows,
                             std::vector<int32_t>* values) {
    // A property of another type cannot be decoded as integers. As with failed decoding below, the
    // vector is emptied so that no values from an earlier use are left in it.
    if (words != nullptr && type != 'I') {
        values->clear();
        return false;
    }
    // A column of size 0 stands for rows that are all zero, the same answer as for a missing
    // property, so the file is not touched.
    if (words == nullptr || words[0] == 0 || rows == 0) {
        values->assign(static_cast<std::size_t>(rows), 0);
        return true;
    }
    // Every value is decoded over what the vector held before.
    values->resize(static_cast<std::size_t>(rows));
    const uint8_t* bytes = context->PeekBytes(words[1], words[0]);
    if (!DecodeInts(bytes, words[0], static_cast<uint32_t>(rows), Strategy()->byteOrderSwapped,
                    values->data())) {
        values->clear();
        return false;
    }
    return true;
}

bool StoredTable::PeekStrings(int fieldIndex, int32_t row, int propId, std::string_view* bytes,
                              int32_t* rows) {
    *bytes = std::string_view();
    const uint32_t* words = nullptr;
    char type = 0;
    if (!PeekColumn(fieldIndex, row, propId, &words, &type, rows)) return false;
    return PeekedStrings(words, type, bytes);
}

bool StoredTable::PeekInts(int fieldIndex, int32_t row, int propId, std::vector<int32_t>* values) {
    const uint32_t* words = nullptr;
    char type = 0;
    int32_t rows = 0;
    if (!PeekColumn(fieldIndex, row, propId, &words, &type, &rows)) {
        values->clear();
        return false;
    }
    return PeekedInts(words, type, rows, values);
}

// Looks up the entry and its facts once for all the properties asked for. If a later property
// fails, earlier slots of `peek` are already filled, so after a false result its contents must not
// be used.
bool StoredTable::PeekNested(int fieldIndex, int32_t row, NestedPeek& peek) {
    const TreeFacts::Instance* instance = nullptr;
    const StoreContext::Shape* shape = nullptr;
    if (!PeekFacts(fieldIndex, row, &instance, &shape, &peek.rows)) return false;
    // An empty view has no instance, hence no words, and the helpers then give empty results.
    auto wordsOf = [&](const Property& prop, char* type) -> const uint32_t* {
        *type = 0;
        return instance != nullptr ? FactsWordsOf(*instance, *shape, prop.Id(), type) : nullptr;
    };
    char type = 0;
    // The integers first: they are decoded at once, while the texts point
    // into the piece of the file that the last peek borrowed.
    for (int k = 0; k < NestedPeek::kMaxInts; ++k) {
        // A null slot was not asked for; its vector is emptied in case the caller uses the same
        // peek again.
        if (peek.ints[k] == nullptr) {
            peek.values[k].clear();
            continue;
        }
        const uint32_t* words = wordsOf(*peek.ints[k], &type);
        if (!PeekedInts(words, type, peek.rows, &peek.values[k])) return false;
    }
    peek.bytes = std::string_view();
    if (peek.text == nullptr) return true;
    const uint32_t* words = wordsOf(*peek.text, &type);
    return PeekedStrings(words, type, &peek.bytes);
}

int32_t StoredTable::NumRows() const {
    return sequence != nullptr ? sequence->NumRows() : 0;
}

char StoredTable::TypeOf(const Field* field) {
    if (field->IsList()) return 'V';
    return field->TypeLetter();
}

StoredTable* StoredTable::EntryTable(int fieldIndex, int32_t row) const {
    Column* column = columns[static_cast<std::size_t>(fieldIndex)].get();
    uint64_t at = static_cast<uint64_t>(row) * kEntrySize;
    if (row < 0 || at + kEntrySize > column->Size()) return nullptr;
    EntryBytes entry;
    ReadEntry(column, static_cast<uint32_t>(at), entry);
    return entry.table;
}

int32_t StoredTable::EntryCount(int fieldIndex, int32_t row) const {
    Column* column = columns[static_cast<std::size_t>(fieldIndex)].get();
    uint64_t at = static_cast<uint64_t>(row) * kEntrySize;
    if (row < 0 || at + kEntrySize > column->Size()) return 0;
    EntryBytes entry;
    ReadEntry(column, static_cast<uint32_t>(at), entry);
    return entry.count;
}

int32_t StoredTable::Entry(int fieldIndex, int32_t row, StoredTable** table) const {
    Column* column = columns[static_cast<std::size_t>(fieldIndex)].get();
    uint64_t at = static_cast<uint64_t>(row) * kEntrySize;
    *table = nullptr;
    if (row < 0 || at + kEntrySize > column->Size()) return 0;
    EntryBytes entry;
    ReadEntry(column, static_cast<uint32_t>(at), entry);
    *table = entry.table;
    return entry.count;
}

// Replaces the whole entry. Leaving out `factsOfRow` therefore cuts the row's link to its facts,
// which is right once the nested view has changed but has to be avoided when the table is merely
// built or dropped.
void StoredTable::SetEntry(int fieldIndex, int32_t row, StoredTable* table, int32_t count,
                           uint32_t factsOfRow) {
    Column* column = columns[static_cast<std::size_t>(fieldIndex)].get();
    uint64_t at = static_cast<uint64_t>(row) * kEntrySize;
    if (row < 0) return;
    // Writing past the end first adds zeroed entries up to the row. With 32 bytes, two entries,
    // and row 4, the column grows by 48 to 80 bytes, and rows 2 and 3 read as empty views.
    if (at + kEntrySize > column->Size()) {
        uint32_t grow = static_cast<uint32_t>(at + kEntrySize - column->Size());
        uint32_t end = column->Size();
        column->InsertBytes(end, grow);
        column->FillZero(end, grow);
    }
    EntryBytes entry{table, count, factsOfRow};
    column->CopyIn(static_cast<uint32_t>(at), &entry, sizeof entry);
}

void StoredTable::SetStructure(const std::string& text) {
    // The old contents go while their structure still exists, and the cached shapes are forgotten
    // because Clear frees the Fields they are keyed by.
    Clear();
    context->ForgetProperties();
    std::string description = text.empty() ? "[_[_]]" : "[_[_]," + text + "]";
    const char* cursor = description.c_str();
    ownedStructure = std::make_unique<Field>(cursor, nullptr);
    structure = ownedStructure.get();
    // From here on IsRoot is true. Setting it after Clear matters for a new object, which has no
    // parent yet and nothing to take down.
    parent = this;
    fieldInParent = 0;
    rowInParent = 0;
    for (int i = 0; i < structure->NumRowFields(); ++i) {
        columns.push_back(NewColumn());
    }
    columns[0]->SetNew(kEntrySize);
    // Must come before BuildSequence, which takes the row count from the parent's entry. The root
    // is its own parent, so it finds the 1 written here.
    SetEntry(0, 0, this, 1);
    for (std::size_t i = 1; i < columns.size(); ++i) columns[i]->SetZeroed(kEntrySize);
    BuildSequence();
}

// Gives each column its place in the file without fetching the contents. Subtable has to write the
// parent's entry beforehand, since BuildSequence reads the row count there. With facts number 0
// the columns simply stay empty.
void StoredTable::InitNested(Field* rowField, StoredTable* parentTable, int32_t row,
                             uint32_t factsOfRow) {
    parent = parentTable;
    rowInParent = row;
    structure = rowField;
    builtFrom = factsOfRow;
    int fields = structure->NumRowFields();
    columns.reserve(static_cast<std::size_t>(fields));
    for (int i = 0; i < fields; ++i) columns.push_back(NewColumn());
    if (builtFrom != 0) {
        const TreeFacts& tree = context->Facts();
        const TreeFacts::Instance& instance = tree.instances[builtFrom];
        const uint32_t* word = tree.words.data() + instance.first;
        const std::string& fieldTypes = context->TypesOf(structure);
        for (int i = 0; i < fields; ++i) {
            char type = fieldTypes[static_cast<std::size_t>(i)];
            Column* column = columns[static_cast<std::size_t>(i)].get();
            if (type == 'V') {
                column->SetZeroed(instance.rows * kEntrySize);
                // A segment's worth of entries at a time, not one by one: a
                // catalog's view of directories has one row per directory.
                constexpr uint32_t kPerChunk = Column::kSegmentSize / kEntrySize;
                uint8_t chunk[kPerChunk * kEntrySize];
                for (uint32_t first = 0; first < instance.rows; first += kPerChunk) {
                    const uint32_t n = std::min(kPerChunk, instance.rows - first);
                    std::memset(chunk, 0, sizeof chunk);
                    bool any = false;
                    for (uint32_t k = 0; k < n; ++k) {
                        // The word names the child's instance, 0 for none. The entry gets the
                        // child's row count and instance but a null table, so grandchildren are
                        // not built until someone asks for them.
                        const uint32_t id = word[first + k];
                        if (id == 0) continue;
                        any = true;
                        const EntryBytes entry{nullptr,
                                               static_cast<int32_t>(tree.instances[id].rows), id};
                        std::memcpy(chunk + k * kEntrySize, &entry, sizeof entry);
                    }
                    // SetZeroed has already made every entry empty, so a chunk without a single
                    // instance needs no write.
                    if (any) column->CopyIn(first * kEntrySize, chunk, n * kEntrySize);
                }
                word += instance.rows;
                continue;
            }
            // A bytes field runs twice, the second pair describing its auxiliary column. The
            // advance by two words sits in the loop header so that skipping an empty column still
            // moves on to the next pair.
            for (int k = 0; k < (type == 'B' ? 2 : 1); ++k, word += 2) {
                Column* part = k == 0 ? column : column->AuxColumn();
                if (word[0] == 0) continue;
                part->SetStored(word[1], word[0]);
                // Marking the column dirty makes it count as unsaved, since its present bytes lie
                // inside the old tree. It also makes CanDrop refuse the table.
                if (tree.inlineColumns) part->MarkDirty();
            }
        }
    }
    BuildSequence();
}

// Serves both a new table and a restructured one. In the second case the sequence object and its
// row count stay, so views holding it go on working, and just the handlers are replaced.
void StoredTable::BuildSequence() {
    if (sequence != nullptr) {
        sequence->ClearHandlers();
    } else {
        sequence = new TableSequence(this);
        sequence->AddRef();
        sequence->Resize(parent->EntryCount(fieldInParent, rowInParent));
    }
    const StoreContext::Shape& shape = context->ShapeOf(structure);
    types = shape.types;
    const std::vector<Property>& properties = shape.properties;
    sequence->ReserveHandlers(structure->NumRowFields());
    for (int i = 0; i < structure->NumRowFields(); ++i) {
        char type = types[static_cast<std::size_t>(i)];
        Format* format = CreateFormat(type, context->Arena());
        // An unknown type still gets a handler, which keeps handler h, column h and types[h] about
        // the same field; CanDrop and DetachSequence rely on that.
        if (format == nullptr) format = new (context->Arena()) OpaqueFormat();
        sequence->AddHandler(properties[static_cast<std::size_t>(i)], format);
    }
    if (sequence->NumRows() > 0) {
        for (int h = 0; h < sequence->NumHandlers(); ++h) sequence->NthHandler(h)->AfterLoad();
    }
}

StoredTable* StoredTable::Subtable(int fieldIndex, int32_t row) {
    Column* column = columns[static_cast<std::size_t>(fieldIndex)].get();
    // An empty column gets a zeroed entry for every row at once, so that SetEntry need not grow it
    // row by row.
    if (column->Size() == 0) column->SetZeroed(static_cast<uint32_t>(NumRows()) * kEntrySize);
    if (StoredTable* nested = EntryTable(fieldIndex, row)) {
        nested->inUse = true;
        return nested;
    }
    // Sweeping comes before the new table exists, with this table pinned. The entry is read
    // afterwards because drops rewrite entries, possibly in this very column.
    context->Sweep(this);
    Nested entry = NestedAt(fieldIndex, row);
    auto* nested = new (context->Arena()) StoredTable(context);
    nested->fieldInParent = fieldIndex;
    // Written before InitNested, which needs the row count in place and, if it fails, a destructor
    // that can find its entry.
    SetEntry(fieldIndex, row, nested, entry.rows, entry.facts);
    ++builtChildren;
    try {
        nested->InitNested(structure->RowField(fieldIndex), this, row, entry.facts);
    } catch (...) {
        // The destructor takes back the increment of builtChildren and blanks the entry. The next
        // line restores the count and facts, so the row is as it was and a later call can try
        // again.
        delete nested;
        SetEntry(fieldIndex, row, nullptr, entry.rows, entry.facts);
        throw;
    }
    // Building set the row count, which is no change.
    nested->changed = false;
    context->Track(nested);
    return nested;
}

void StoredTable::DestroySubtable(int fieldIndex, int32_t row) {
    Nested entry = NestedAt(fieldIndex, row);
    // The root's reserved entry points at the root itself, and deleting that would destroy the
    // table in the middle of its own call.
    if (entry.table == this) return;
    changed = true;
    if (entry.table != nullptr) {
        delete entry.table;  // clears its entry
    } else if (!clearing && (entry.rows != 0 || entry.facts != 0)) {
        // An unbuilt row may still have contents described by facts. Blanking the entry is what
        // removes them; otherwise the next Subtable would bring the old rows back.
        SetEntry(fieldIndex, row, nullptr, 0);
    }
}

// After DestroySubtable the entry has no facts, so Subtable starts from an empty table. Values are
// matched by property id: properties of the source that the target's structure lacks are not
// copied.
void StoredTable::ReplaceSubtable(int fieldIndex, int32_t row, Sequence* source) {
    DestroySubtable(fieldIndex, row);
    if (source == nullptr) return;
    int32_t n = source->NumRows();
    StoredTable* nested = Subtable(fieldIndex, row);
    TableSequence* seq = nested->sequence;
    seq->Resize(n);
    ValueBuffer value;
    for (int h = 0; h < seq->NumHandlers(); ++h) {
        Handler* handler = seq->NthHandler(h);
        int propId = handler->PropId();
        for (int32_t i = 0; i < n; ++i) {
            // A source that cannot give the property ends the copying for that column, leaving its
            // remaining rows as Resize made them.
            if (!source->GetValue(i, propId, value)) break;
            // Writing may move the bytes of any column of this file, so the
            // value must not point into one.
            value.MakeOwned();
            handler->SetBytes(i, value);
        }
    }
}

void StoredTable::RecordRowCount(int32_t n) {
    if (parent == nullptr) return;
    changed = true;
    // The entry is written without facts, as they no longer match. For the root this lands in its
    // own column 0, row 0.
    parent->SetEntry(fieldInParent, rowInParent, this, n);
}

// Needed after rows of the parent have moved. A nested table finds its entry through rowInParent,
// so a stale index would make RecordRowCount or Clear write over another row's entry.
void StoredTable::Renumber(int fieldIndex) {
    Column* column = columns[static_cast<std::size_t>(fieldIndex)].get();
    int32_t entries = static_cast<int32_t>(column->Size() / kEntrySize);
    for (int32_t r = 0; r < entries; ++r) {
        StoredTable* nested = EntryTable(fieldIndex, r);
        if (nested != nullptr && nested != this) nested->rowInParent = r;
    }
}

void StoredTable::Restructure(Field* newStructure) {
    changed = true;
    int32_t rows = NumRows();
    // The facts of nested views follow the old structure: every nested
    // table is built from them before the structure changes.
    for (int i = IsRoot() ? 1 : 0; i < structure->NumRowFields(); ++i) {
        if (types[static_cast<std::size_t>(i)] != 'V') continue;
        for (int32_t r = 0; r < rows; ++r) {
            if (NestedAt(i, r).facts != 0) Subtable(i, r);
        }
    }
    int newCount = newStructure->NumRowFields();
    std::vector<std::unique_ptr<Column>> fresh(static_cast<std::size_t>(newCount));
    for (int i = 0; i < structure->NumRowFields(); ++i) {
        const Field* old = structure->RowField(i);
        int match = -1;
        for (int j = 0; j < newCount && match < 0; ++j) {
            const Field* candidate = newStructure->RowField(j);
            // A slot already filled counts as taken, so two old fields cannot both move their
            // columns into one new field.
            if (!fresh[static_cast<std::size_t>(j)] && candidate->Name() == old->Name() &&
                candidate->Type() == old->Type() && candidate->IsList() == old->IsList()) {
                match = j;
            }
        }
        if (match >= 0) {
            fresh[static_cast<std::size_t>(match)] =
                std::move(columns[static_cast<std::size_t>(i)]);
            continue;
        }
        // The view is gone from the new structure. Its nested tables are destroyed while the
        // column is still there, since its entries are the way to reach them.
        if (TypeOf(old) == 'V' && !(IsRoot() && i == 0)) {
            int32_t entries =
                static_cast<int32_t>(columns[static_cast<std::size_t>(i)]->Size() / kEntrySize);
            for (int32_t r = 0; r < entries; ++r) DestroySubtable(i, r);
        }
        columns[static_cast<std::size_t>(i)].reset();
    }
    for (int j = 0; j < newCount; ++j) {
        auto& slot = fresh[static_cast<std::size_t>(j)];
        if (slot) continue;
        slot = NewColumn();
        if (TypeOf(newStructure->RowField(j)) == 'V') {
            slot->SetZeroed(static_cast<uint32_t>(rows) * kEntrySize);
        }
    }
    columns.swap(fresh);
    fresh.clear();

    std::unique_ptr<Field> oldRoot;
    if (IsRoot()) {
        context->ForgetProperties();
        // The old root Field has to live on for a while: nested tables not yet restructured still
        // point into its tree and read their old fields from it.
        oldRoot = std::move(ownedStructure);
        ownedStructure.reset(newStructure);
    }
    structure = newStructure;
    BuildSequence();
    for (int h = 0; h < sequence->NumHandlers(); ++h) sequence->NthHandler(h)->AfterLoad();

    for (int j = IsRoot() ? 1 : 0; j < newCount; ++j) {
        Field* field = newStructure->RowField(j);
        if (TypeOf(field) != 'V') continue;
        for (int32_t r = 0; r < rows; ++r) {
            StoredTable* nested = Subtable(j, r);
            // The field may stand at another index in the new structure. Without this the nested
            // table would record its row count in the wrong column of the parent.
            nested->fieldInParent = j;
            nested->Restructure(field);
        }
    }
    if (oldRoot) {
        oldRoot.reset();
        // Restructuring nested tables may have cached shapes under Fields of the old tree. Those
        // Fields are now freed, so their addresses must leave the cache.
        context->ForgetProperties();
    }
}

void StoredTable::DetachSequence() {
    int32_t rows = sequence->NumRows();
    // Handlers past the stored fields are memory handlers already: they
    // came with properties that the application set without a restructure.
    int stored = std::min(sequence->NumHandlers(), static_cast<int>(types.size()));
    for (int h = 0; h < stored; ++h) {
        char type = types[static_cast<std::size_t>(h)];
        Handler* memory = CreateHandler(type);
        // A type without a memory handler of its own is given a bytes handler, whose rows stay
        // empty because the copy below skips unknown types.
        if (memory == nullptr) memory = CreateHandler('B');
        Handler* old = sequence->ReplaceHandler(h, memory);
        ValueBuffer value;
        memory->ClearValue(value);
        // All rows are first inserted with the cleared value, so the loop overwrites existing
        // rows, and columns that are not copied still have the right length.
        memory->InsertValues(0, value, rows);
        // The reserved "_" view of the root points at the root itself.
        bool reserved = IsRoot() && h == 0;
        // The separate test for '\0' is needed because strchr also finds the terminating zero of
        // the list.
        if (std::strchr("IFDSBV", type) != nullptr && type != '\0' && !reserved) {
            for (int32_t r = 0; r < rows; ++r) {
                old->GetBytes(r, value);
                value.MakeOwned();
                memory->SetBytes(r, value);
            }
        }
        delete old;
    }
    sequence->DetachStored();
}

void StoredTable::Clear() {
    if (sequence != nullptr) {
        // More than the table's own reference means that a view still holds the sequence. Its
        // values must be copied now, while the columns they are read from still exist.
        if (sequence->RefCount() > 1) {
            try {
                DetachSequence();
            } catch (const std::bad_alloc&) {
                // No memory for a copy of the rows (this runs in destructors,
                // often while an exception unwinds): the view that outlives
                // its storage is left empty rather than end the process.
                sequence->ClearHandlers();
                sequence->DetachStored();
                sequence->SetNumRows(0);
            }
        }
        TableSequence* seq = sequence;
        sequence = nullptr;
        seq->Release();
    }
    clearing = true;
    // The root skips column 0, whose entry is the root itself. Nested columns are scanned just
    // when some child is built, which spares large unbuilt views a walk over all their entries.
    for (std::size_t i = IsRoot() ? 1 : 0; i < columns.size(); ++i) {
        if (!columns[i]) continue;
        if (i < types.size() && types[i] == 'V' && builtChildren > 0) {
            int32_t entries = static_cast<int32_t>(columns[i]->Size() / kEntrySize);
            for (int32_t r = 0; r < entries; ++r) DestroySubtable(static_cast<int>(i), r);
        }
        columns[i].reset();
    }
    if (IsRoot()) {
        columns.clear();
        ownedStructure.reset();
        structure = nullptr;
    } else if (parent != nullptr) {
        --parent->builtChildren;
        // Skipped while the parent is clearing, since the column holding this entry is about to go
        // as well.
        if (!parent->clearing) parent->SetEntry(fieldInParent, rowInParent, nullptr, 0);
    }
    columns.clear();
    // Reset because the root object lives on after Clear when SetStructure fills it anew.
    clearing = false;
}

}  // namespace ravlin
