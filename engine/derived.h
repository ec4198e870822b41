// Derived views: sorted and selected windows on another view (the base).
// They copy no value: each keeps a map from its own row positions to the
// base's row indices and reads through it. As dependents of their base they
// hear of every insertion, removal, move and value change and update the
// map incrementally.
//
// A sort is a selection of all rows whose map it reorders; its base is a
// KeyOrderSequence that shows the base's properties with the sort keys
// first, so that comparing column by column orders rows by the keys and
// breaks ties on the remaining properties, then on base order.
//
// Ownership: each holds one reference on its base; the key-order sequence of
// a sort is held only by the sort. Derived views are read-only: writes
// through them are ignored. Sequences that depend on a sort hear nothing of
// later changes. Errors: none are reported. Threads: none.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sequence.h"

namespace ravlin {

// The base's rows unchanged, its properties reordered: first those of the
// key view that the base has, in the key view's order, then every other
// property of the base in the base's order.
class KeyOrderSequence : public ForwardingSequence {
  public:
    KeyOrderSequence(Sequence* base, const View& keys);

    Handler* NthHandler(int i) const override;
    Sequence* HandlerOwner(int i) const override;
    bool GetValue(int32_t index, int propId, ValueBuffer& out) override;
    int32_t GetIntValue(int32_t index, int propId) override;
    void SetValue(int32_t index, int propId, const ValueBuffer& value) override;
    // Nothing is written through a sort.
    bool AcceptsWrites() const override { return false; }

  private:
    // The base handler index shown as handler i.
    int BaseHandler(int i) const;

    // Entry k is the index, in the base, of the handler shown as handler k.
    std::vector<int> handlerMap;
};

// The base's rows whose values lie between a lower and an upper criterion
// row (equal to one criterion when both are the same row), in base order;
// or, made with a base alone, all of them.
class SelectSequence : public ForwardingSequence {
  public:
    // Every base row, in base order, without criterion.
    explicit SelectSequence(Sequence* base);
    // The rows matching the criterion rows, which are copied.
    SelectSequence(Sequence* base, const Row& low, const Row& high);
    ~SelectSequence() override;

    int Compare(int32_t index, const Row& other) override;
    int32_t RemapIndex(int32_t index, const Sequence* target) const override;
    int32_t NumRows() const override { return static_cast<int32_t>(rowMap.size()); }
    void InsertRows(int32_t pos, const Row& row, int32_t count) override;
    void RemoveRows(int32_t pos, int32_t count) override;
    bool GetValue(int32_t index, int propId, ValueBuffer& out) override;
    int32_t GetIntValue(int32_t index, int propId) override;
    void SetValue(int32_t index, int propId, const ValueBuffer& value) override;
    ChangeNotice* PrepareChange(const ChangeNotice& notice) override;
    void FinishChange(const ChangeNotice& notice) override;
    void SetNumRows(int32_t n) override;
    bool AcceptsWrites() const override { return false; }

    // The base row shown as row k.
    int32_t BaseRow(int32_t k) const { return rowMap[k]; }

  protected:
    // True when the row `index` of `seq` matches the criterion. With
    // `changedProp` at or above 0, `changedValue` stands in for that
    // property's value (a value about to be stored).
    bool Matches(Sequence* seq, int32_t index, int changedProp = -1,
                 const ValueBuffer* changedValue = nullptr);
    bool HasCriterion(int propId) const;
    // The position of the first entry whose base index is `baseRow` or more.
    int32_t FirstAtOrAfter(int32_t baseRow) const;
    void RebuildReverseMap();
    // Renumbers the entries for a base row moved from `from` to before `to`.
    void RenumberForMove(int32_t from, int32_t to);
    // Removes the entries of base rows pos..pos+count-1 and renumbers the
    // rest.
    void RemoveBaseRows(int32_t pos, int32_t count);

    std::vector<int32_t> rowMap;
    // Entry b is the position of base row b in rowMap, or -1.
    std::vector<int32_t> reverseMap;
    std::unique_ptr<FreeRow> lowRow;
    std::unique_ptr<FreeRow> highRow;
    // Indexed by property id: bit 0 set when lowRow has it, bit 1 highRow.
    std::vector<uint8_t> criterionFlags;
    // True when both criterion rows were made from one row: a match is then
    // equality, tested once per property.
    bool equalBounds = false;

  private:
    void InitialScan();
};

// The rows of a key-order sequence sorted column by column, descending for
// the columns whose property the descending view has. Rows equal in every
// column keep base order; rows inserted later go before rows equal to them.
class SortSequence : public SelectSequence {
  public:
    // `descending` may be null: every column ascending.
    SortSequence(KeyOrderSequence* base, const View* descending);
    ~SortSequence() override;

    // Column by column against the other row's values (defaults for the
    // properties it lacks); no tie-break on position.
    int Compare(int32_t index, const Row& other) override;
    // Dependents of a sort are not told of changes.
    ChangeNotice* PrepareChange(const ChangeNotice& notice) override;
    void FinishChange(const ChangeNotice& notice) override;

  private:
    struct Column;

    void BuildColumns();
    // Sorts rowMap with a merge sort; `scratch` starts as a copy of it.
    void MergeSort(int32_t* out, int32_t* scratch, int32_t n);
    // True when base row a goes before base row b (ties on base index),
    // comparing from column `firstColumn` on.
    bool RowLess(int32_t a, int32_t b, int firstColumn = 0);
    // Column-by-column comparison of two base rows, without tie-break.
    int CompareRows(int32_t a, int32_t b);
    // The first position whose row does not compare less than base row b.
    int32_t InsertionPoint(int32_t b);
    void Reposition(int32_t baseRow);

    std::vector<Column> columns;
    // Property ids of the descending view.
    std::vector<int> descendingProps;
    // One byte per column: 1 when the column sorts descending.
    std::vector<uint8_t> descending;
    // Highest column index that decided a comparison; -1 before any.
    int deepestColumn = -1;
};

}  // namespace ravlin
