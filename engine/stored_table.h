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
// table (or null while no table has been built for the row), its row count
// and the row's instance in the tree facts (TreeFacts); entries are never
// written to a file.
//
// Tables are built on first use. Loading keeps only the tree facts: per
// nested view instance its row count and where each column lies. Asking a
// row for its nested table builds the table from its facts. A built table
// that nothing refers to any more (no view, no derived view, no built
// table below it) and that never changed can be dropped again: the
// context drops such tables once more have been built than were kept at
// the last sweep, so reading every row of a file in any order holds a
// bounded number of tables.
//
// Ownership: a table owns its columns and its nested tables, and the root
// owns its structure Field. It holds one reference on its sequence; when a
// table goes while a view still holds that sequence, the sequence gets
// memory handlers with a copy of every value and is cut loose, so the view
// stays readable (or, when there is no memory for the copy, empty). The
// StoreContext (the file, the arena, the properties and
// the facts) belongs to the persistence layer and outlives every table.
//
// Errors: building a table from damaged facts raises FileException
// (damaged); column fetches raise FileException.
// Threading: single-threaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unordered_map>

#include "engine/arena.h"
#include "engine/engine.h"

namespace ravlin {

class Column;
class Field;
class FileStrategy;
struct ReadBlock;
class Sequence;
class StoredTable;
class TableSequence;

// What a file's tree says about its nested view instances, kept compactly
// at load. Instance 0 stands for "none" (an empty row). For each instance:
// its row count, and from `first` on in `words`, for each row field of its
// structure in order: for a data field, each column's size and position
// (two words; bytes fields have two columns); for a nested-view field, one
// word per row naming that row's instance.
struct TreeFacts {
    struct Instance {
        std::uint32_t rows;
        std::uint32_t first;
    };
    std::vector<Instance> instances{Instance{0, 0}};
    std::vector<std::uint32_t> words;
    // The stream form: the column positions point at bytes inside the old
    // tree, which a commit must write anew.
    bool inlineColumns = false;

    void Clear() {
        instances.assign(1, Instance{0, 0});
        words.clear();
        inlineColumns = false;
    }
};

// What the stored tables of one file share: the file, the arena their
// objects live in, the properties of each structure, the tree facts, and
// the tables built from facts that may be dropped again.
class StoreContext {
  public:
    explicit StoreContext(FileStrategy* fileStrategy) : strategy(fileStrategy) {}

    FileStrategy* Strategy() const { return strategy; }
    ObjectArena* Arena() { return &arena; }
    TreeFacts& Facts() { return facts; }

    // The properties of a structure's row fields and their type letters,
    // made once per structure: every nested table of one field shares them.
    // ForgetProperties must be called whenever the root's structure is
    // replaced.
    struct Shape {
        std::vector<Property> properties;
        std::string types;
    };
    const Shape& ShapeOf(const Field* structure) {
        // Walks of a tree ask for one structure many times in a row.
        if (structure == lastStructure) return *lastShape;
        return FindShape(structure);
    }
    const std::vector<Property>& PropertiesOf(const Field* structure) {
        return ShapeOf(structure).properties;
    }
    const std::string& TypesOf(const Field* structure) { return ShapeOf(structure).types; }
    void ForgetProperties() {
        shapes.clear();
        lastStructure = nullptr;
        lastShape = nullptr;
    }

    // Tables built on first use, which a sweep may drop again.
    void Track(StoredTable* table);
    void Untrack(StoredTable* table);
    // Drops the tracked tables that nothing uses, when enough have been
    // built since the last sweep. `inUse` and its parents are kept.
    void Sweep(StoredTable* inUse);
    std::size_t NumTracked() const { return built.size(); }

    // The `size` bytes at `position` of the file, borrowed for a peek at a
    // column of a table that is not built; they stay valid until the next
    // peek or until the context goes.
    const std::uint8_t* PeekBytes(std::uint32_t position, std::uint32_t size);

    StoreContext(const StoreContext&) = delete;
    StoreContext& operator=(const StoreContext&) = delete;
    ~StoreContext();
    // Tables built and not dropped, for tests.
    static constexpr std::size_t kKeepBuilt = 256;

  private:
    const Shape& FindShape(const Field* structure);

    FileStrategy* strategy;
    // Declared before everything that points into it.
    ObjectArena arena;
    std::unordered_map<const Field*, Shape> shapes;
    // The shape asked for last (elements of the map stay where they are).
    const Field* lastStructure = nullptr;
    const Shape* lastShape = nullptr;
    TreeFacts facts;
    std::vector<StoredTable*> built;
    std::size_t sweepAt = kKeepBuilt;
    ReadBlock* peeked = nullptr;
};

class StoredTable : public ArenaObject {
  public:
    // Bytes of one nested-view entry: the table pointer and the row count.
    static constexpr uint32_t kEntrySize = 16;

    explicit StoredTable(StoreContext* context);
    ~StoredTable();

    StoredTable(const StoredTable&) = delete;
    StoredTable& operator=(const StoredTable&) = delete;

    // Root only: rebuilds the root with the structure [_[_],text] ([_[_]]
    // for an empty text), with no data.
    void SetStructure(const std::string& text);

    // The nested table of a row of a nested-view field, built from the
    // row's facts (or empty, with the entry's row count) when the row has
    // none yet.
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
    StoreContext* Context() const { return context; }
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
    void SetEntry(int fieldIndex, int32_t row, StoredTable* table, int32_t count,
                  std::uint32_t facts = 0);

    // What the persistence layer reads of a row of a nested-view field:
    // its table when one is built, else its row count and facts.
    struct Nested {
        StoredTable* table;
        int32_t rows;
        std::uint32_t facts;
    };
    Nested NestedAt(int fieldIndex, int32_t row) const;
    // A row's nested view as the loader found it: `rows` rows described by
    // instance `facts`, no table built.
    void SetNestedFacts(int fieldIndex, int32_t row, int32_t rows, std::uint32_t facts) {
        SetEntry(fieldIndex, row, nullptr, rows, facts);
    }
    // Row `row`'s nested table of field `fieldIndex` not built: the bytes
    // of its string column of property `propId` straight from its facts,
    // and its row count (see ValueRef::PeekNestedStrings). False when the
    // table is built or the facts cannot say.
    bool PeekStrings(int fieldIndex, int32_t row, int propId, std::string_view* bytes,
                     int32_t* rows);
    // The facts words of the column of property `propId` in row `row`'s
    // nested table (its size and position), or null when the property is
    // not there; `type` is its type letter. False when the table is built
    // or the facts cannot say; `rows` is the nested table's row count.
    bool PeekColumn(int fieldIndex, int32_t row, int propId, const std::uint32_t** words,
                    char* type, int32_t* rows);
    // As PeekStrings, for an integer column decoded into `values`.
    bool PeekInts(int fieldIndex, int32_t row, int propId, std::vector<int32_t>* values);
    // Both for several properties at once (see ValueRef::PeekNested).
    bool PeekNested(int fieldIndex, int32_t row, NestedPeek& peek);
    // Marks the table as changed for good: its facts no longer describe it
    // (a commit has written its columns elsewhere), so it is never dropped.
    void KeepBuilt() { changed = true; }

    // For the sweep: true when nothing refers to the table, it and its rows
    // never changed, and no table below it is built.
    bool CanDrop() const;
    // Destroys the table and puts its row's facts back in the parent.
    void Drop();
    // Called when the last reference but the table's own on its sequence
    // goes.
    void NoLongerInUse() { inUse = false; }
    // Destroys a row's nested table, if it has one.
    void DestroySubtable(int fieldIndex, int32_t row);

    // The type letter of a row field: 'V' for a list, else the first
    // character of its type (0 when it has none).
    static char TypeOf(const Field* field);
    // The type letter of row field i of this table.
    char TypeAt(int i) const { return types[static_cast<std::size_t>(i)]; }

  private:
    // Row `row`'s nested view of field `fieldIndex` as its facts describe
    // it: its instance and the shape of its structure (both null for an
    // empty view without facts) and its row count. False when the table is
    // built or the facts cannot say.
    bool PeekFacts(int fieldIndex, int32_t row, const TreeFacts::Instance** instance,
                   const StoreContext::Shape** shape, int32_t* rows);
    // The facts words of property `propId` in an instance of `shape`, with
    // its type letter; null when the property is not there.
    const std::uint32_t* FactsWordsOf(const TreeFacts::Instance& instance,
                                      const StoreContext::Shape& shape, int propId,
                                      char* type) const;
    // A peeked column's texts or decoded integers (`words` null: the view
    // lacks the property).
    bool PeekedStrings(const std::uint32_t* words, char type, std::string_view* bytes);
    bool PeekedInts(const std::uint32_t* words, char type, int32_t rows,
                    std::vector<int32_t>* values);

    std::unique_ptr<Column> NewColumn() const;
    void InitNested(Field* rowField, StoredTable* parentTable, int32_t row, std::uint32_t facts);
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
    StoreContext* context;
    Field* structure = nullptr;
    std::unique_ptr<Field> ownedStructure;
    StoredTable* parent = nullptr;
    int fieldInParent = 0;
    int32_t rowInParent = 0;
    TableSequence* sequence = nullptr;
    // Set while the table destroys its nested tables, which then need not
    // clear their entries in it one by one.
    bool clearing = false;
    // Sweep state: the instance the table was built from; whether it may
    // have changed since; whether someone may hold it (false once the last
    // view let go, true again at every Subtable that returns it); its
    // place among the context's tracked tables (-1: not tracked); how many
    // of its nested tables are built.
    std::uint32_t builtFrom = 0;
    bool changed = false;
    bool inUse = true;
    bool pinned = false;
    std::int32_t trackedAt = -1;
    std::int32_t builtChildren = 0;

    friend class StoreContext;
};

}  // namespace ravlin
