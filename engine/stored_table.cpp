#include "engine/stored_table.h"

#include <algorithm>
#include <cstring>

#include "engine/column.h"
#include "engine/field.h"
#include "engine/format.h"
#include "engine/persist.h"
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
    int Compare(int32_t, const ValueBuffer& value) override { return value.Empty() ? 0 : -1; }
    void InsertValues(int32_t, const ValueBuffer&, int32_t) override {}
    void RemoveValues(int32_t, int32_t) override {}
};

struct EntryBytes {
    StoredTable* table;
    int32_t count;
    int32_t unused;
};
static_assert(sizeof(EntryBytes) <= StoredTable::kEntrySize);

void ReadEntry(Column* column, uint32_t at, EntryBytes& entry) {
    if (const uint8_t* piece = column->PieceAt(at, sizeof entry)) {
        std::memcpy(&entry, piece, sizeof entry);
    } else {
        column->CopyOut(at, &entry, sizeof entry);
    }
}

}  // namespace

StoredTable::StoredTable(Persist* owner) : persist(owner) {}

StoredTable::~StoredTable() {
    Clear();
}

std::unique_ptr<Column> StoredTable::NewColumn() const {
    return std::unique_ptr<Column>(new (persist->Arena()) Column(Strategy()));
}

FileStrategy* StoredTable::Strategy() const {
    return persist->Strategy();
}

int32_t StoredTable::NumRows() const {
    return sequence != nullptr ? sequence->NumRows() : 0;
}

char StoredTable::TypeOf(const Field* field) {
    if (field->IsList()) return 'V';
    std::string type = field->Type();
    return type.empty() ? '\0' : type[0];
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

void StoredTable::SetEntry(int fieldIndex, int32_t row, StoredTable* table, int32_t count) {
    Column* column = columns[static_cast<std::size_t>(fieldIndex)].get();
    uint64_t at = static_cast<uint64_t>(row) * kEntrySize;
    if (row < 0) return;
    if (at + kEntrySize > column->Size()) {
        uint32_t grow = static_cast<uint32_t>(at + kEntrySize - column->Size());
        uint32_t end = column->Size();
        column->InsertBytes(end, grow);
        column->FillZero(end, grow);
    }
    EntryBytes entry{table, count, 0};
    column->CopyIn(static_cast<uint32_t>(at), &entry, sizeof entry);
}

void StoredTable::SetStructure(const std::string& text) {
    Clear();
    persist->ForgetProperties();
    std::string description = text.empty() ? "[_[_]]" : "[_[_]," + text + "]";
    const char* cursor = description.c_str();
    ownedStructure = std::make_unique<Field>(cursor, nullptr);
    structure = ownedStructure.get();
    parent = this;
    fieldInParent = 0;
    rowInParent = 0;
    for (int i = 0; i < structure->NumRowFields(); ++i) {
        columns.push_back(NewColumn());
    }
    columns[0]->SetNew(kEntrySize);
    SetEntry(0, 0, this, 1);
    for (std::size_t i = 1; i < columns.size(); ++i) columns[i]->SetZeroed(kEntrySize);
    BuildSequence();
}

void StoredTable::InitNested(Field* rowField, StoredTable* parentTable, int32_t row) {
    parent = parentTable;
    rowInParent = row;
    structure = rowField;
    columns.reserve(static_cast<std::size_t>(structure->NumRowFields()));
    for (int i = 0; i < structure->NumRowFields(); ++i) {
        columns.push_back(NewColumn());
    }
    BuildSequence();
}

void StoredTable::BuildSequence() {
    if (sequence != nullptr) {
        sequence->ClearHandlers();
    } else {
        sequence = new TableSequence(this);
        sequence->AddRef();
        sequence->Resize(parent->EntryCount(fieldInParent, rowInParent));
    }
    types.clear();
    sequence->ReserveHandlers(structure->NumRowFields());
    const std::vector<Property>& properties = persist->PropertiesOf(structure);
    for (int i = 0; i < structure->NumRowFields(); ++i) {
        char type = TypeOf(structure->RowField(i));
        types.push_back(type);
        Format* format = CreateFormat(type, persist->Arena());
        if (format == nullptr) format = new (persist->Arena()) OpaqueFormat();
        sequence->AddHandler(properties[static_cast<std::size_t>(i)], format);
    }
    if (sequence->NumRows() > 0) {
        for (int h = 0; h < sequence->NumHandlers(); ++h) sequence->NthHandler(h)->AfterLoad();
    }
}

StoredTable* StoredTable::Subtable(int fieldIndex, int32_t row) {
    Column* column = columns[static_cast<std::size_t>(fieldIndex)].get();
    if (column->Size() == 0) column->SetZeroed(static_cast<uint32_t>(NumRows()) * kEntrySize);
    if (StoredTable* nested = EntryTable(fieldIndex, row)) return nested;
    auto* nested = new (persist->Arena()) StoredTable(persist);
    nested->fieldInParent = fieldIndex;
    SetEntry(fieldIndex, row, nested, EntryCount(fieldIndex, row));
    nested->InitNested(structure->RowField(fieldIndex), this, row);
    return nested;
}

void StoredTable::DestroySubtable(int fieldIndex, int32_t row) {
    StoredTable* nested = EntryTable(fieldIndex, row);
    if (nested == this) return;
    if (nested != nullptr) {
        delete nested;  // clears its entry
    } else if (EntryCount(fieldIndex, row) != 0) {
        SetEntry(fieldIndex, row, nullptr, 0);
    }
}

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
    parent->SetEntry(fieldInParent, rowInParent, this, n);
}

void StoredTable::Renumber(int fieldIndex) {
    Column* column = columns[static_cast<std::size_t>(fieldIndex)].get();
    int32_t entries = static_cast<int32_t>(column->Size() / kEntrySize);
    for (int32_t r = 0; r < entries; ++r) {
        StoredTable* nested = EntryTable(fieldIndex, r);
        if (nested != nullptr && nested != this) nested->rowInParent = r;
    }
}

void StoredTable::Restructure(Field* newStructure) {
    int32_t rows = NumRows();
    int newCount = newStructure->NumRowFields();
    std::vector<std::unique_ptr<Column>> fresh(static_cast<std::size_t>(newCount));
    for (int i = 0; i < structure->NumRowFields(); ++i) {
        const Field* old = structure->RowField(i);
        int match = -1;
        for (int j = 0; j < newCount && match < 0; ++j) {
            const Field* candidate = newStructure->RowField(j);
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
        persist->ForgetProperties();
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
            nested->fieldInParent = j;
            nested->Restructure(field);
        }
    }
    if (oldRoot) {
        oldRoot.reset();
        persist->ForgetProperties();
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
        if (memory == nullptr) memory = CreateHandler('B');
        Handler* old = sequence->ReplaceHandler(h, memory);
        ValueBuffer value;
        memory->ClearValue(value);
        memory->InsertValues(0, value, rows);
        // The reserved "_" view of the root points at the root itself.
        bool reserved = IsRoot() && h == 0;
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
        if (sequence->RefCount() > 1) DetachSequence();
        TableSequence* seq = sequence;
        sequence = nullptr;
        seq->Release();
    }
    clearing = true;
    for (std::size_t i = IsRoot() ? 1 : 0; i < columns.size(); ++i) {
        if (!columns[i]) continue;
        if (types[i] == 'V') {
            int32_t entries = static_cast<int32_t>(columns[i]->Size() / kEntrySize);
            for (int32_t r = 0; r < entries; ++r) DestroySubtable(static_cast<int>(i), r);
        }
        columns[i].reset();
    }
    if (IsRoot()) {
        columns.clear();
        ownedStructure.reset();
        structure = nullptr;
    } else if (parent != nullptr && !parent->clearing) {
        parent->SetEntry(fieldInParent, rowInParent, nullptr, 0);
    }
    columns.clear();
    clearing = false;
}

}  // namespace ravlin
