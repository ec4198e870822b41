// StoredTable: one node of a file's tree of views, in memory.
//
// The root row of a file holds the top-level views; every row of a view
// with a nested-view property holds one nested view instance. A stored
// table is one such instance: one Column per property, the Field that
// describes them, the row of the parent table that holds it, and the
// TableSequence through which views reach its rows.
//
// The root's structure is always [_[_],...]: row field 0 is the reserved
// view "_", whose entry points at the root itself with the row count 1, so
// the root's own row count lives where every nested table's count lives: in
// an entry of its parent's nested-view column. An entry holds the nested
// table (or null while the row's view has not been instantiated) and its
// row count; entries are never written to a file.
//
// Ownership: a table owns its columns and its nested tables, and the root
// owns its structure Field. It holds one reference on its sequence; when a
// table goes while a view still holds that sequence, the sequence gets
// memory handlers with a copy of every value and is cut loose, so the view
// stays readable.
//
// Errors: none of its own; column fetches raise FileException.
// Threading: single-threaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/arena.h"

namespace ravlin {

class Column;
class Field;
class FileStrategy;
class Persist;
class Sequence;
class TableSequence;

class StoredTable : public ArenaObject {
  public:
    // Bytes of one nested-view entry: the table pointer and the row count.
    static constexpr uint32_t kEntrySize = 16;

    explicit StoredTable(Persist* persist);
    ~StoredTable();

    StoredTable(const StoredTable&) = delete;
    StoredTable& operator=(const StoredTable&) = delete;

    // Root only: rebuilds the root with the structure [_[_],text] ([_[_]]
    // for an empty text), with no data.
    void SetStructure(const std::string& text);

    // The nested table of a row of a nested-view field, created empty
    // (with the entry's row count) when the row has none.
    StoredTable* Subtable(int fieldIndex, int32_t row);
    // The row's nested view becomes a copy of `source`'s rows, or empty and
    // uninstantiated when `source` is null.
    void ReplaceSubtable(int fieldIndex, int32_t row, Sequence* source);
    // Stores a new row count of this table in its entry in the parent.
    void RecordRowCount(int32_t n);
    // Tells every nested table of a field its current row index.
    void Renumber(int fieldIndex);
    // Changes the table and its nested tables to a new structure, keeping
    // the columns of properties whose name and type text match exactly. The
    // root takes ownership of `newStructure`; a nested table's structure
    // belongs to the root's tree.
    void Restructure(Field* newStructure);

    const Field* Structure() const { return structure; }
    int NumColumns() const { return static_cast<int>(columns.size()); }
    Column* ColumnAt(int i) const { return columns[i].get(); }
    TableSequence* GetSequence() const { return sequence; }
    int32_t NumRows() const;
    Persist* GetPersist() const { return persist; }
    FileStrategy* Strategy() const;
    bool IsRoot() const { return parent == this; }
    StoredTable* Parent() const { return parent; }
    int32_t RowInParent() const { return rowInParent; }

    // Nested-view entries of field `fieldIndex` at `row`: null and 0 past
    // the column's end.
    StoredTable* EntryTable(int fieldIndex, int32_t row) const;
    int32_t EntryCount(int fieldIndex, int32_t row) const;
    // Both at once: the count, with the table stored in `*table`.
    int32_t Entry(int fieldIndex, int32_t row, StoredTable** table) const;
    void SetEntry(int fieldIndex, int32_t row, StoredTable* table, int32_t count);
    // Destroys a row's nested table, if it has one.
    void DestroySubtable(int fieldIndex, int32_t row);

    // The type letter of a row field: 'V' for a list, else the first
    // character of its type (0 when it has none).
    static char TypeOf(const Field* field);
    // The type letter of row field i of this table.
    char TypeAt(int i) const { return types[static_cast<std::size_t>(i)]; }

  private:
    std::unique_ptr<Column> NewColumn() const;
    void InitNested(Field* rowField, StoredTable* parentTable, int32_t row);
    void BuildSequence();
    // Destroys the contents (sequence link, columns, nested tables), keeping
    // the object; the root also drops its structure.
    void Clear();
    // Gives a view that outlives this table memory handlers with a copy of
    // every value, and cuts it loose.
    void DetachSequence();

    std::vector<std::unique_ptr<Column>> columns;
    // Kept inline (short string) so that walking the tree misses less.
    std::string types;
    Persist* persist;
    Field* structure = nullptr;
    std::unique_ptr<Field> ownedStructure;
    StoredTable* parent = nullptr;
    int fieldInParent = 0;
    int32_t rowInParent = 0;
    TableSequence* sequence = nullptr;
    // Set while the table destroys its nested tables, which then need not
    // clear their entries in it one by one.
    bool clearing = false;
};

}  // namespace ravlin
