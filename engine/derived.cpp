// Sorted and selected views and the View operations that make them.
#include "engine/derived.h"

#include <algorithm>
#include <new>

#include "engine/handler.h"
#include "engine/table.h"

namespace ravlin {

// ---------------------------------------------------------------------------
// KeyOrderSequence

KeyOrderSequence::KeyOrderSequence(Sequence* wrapped, const View& keys)
    : ForwardingSequence(wrapped) {
    // The map lists the key properties in the order of the keys, then the base's other handlers in
    // base order. Keys that the base lacks and repeated keys are skipped, so each handler appears
    // once: a base of A, B, C with keys C, A, C gives 2, 0, 1.
    Sequence* keySeq = keys.GetSequence();
    std::vector<bool> taken(base->NumHandlers(), false);
    for (int k = 0; k < keySeq->NumHandlers(); ++k) {
        int h = base->FindHandler(keySeq->NthPropId(k), false);
        if (h >= 0 && !taken[h]) {
            handlerMap.push_back(h);
            taken[h] = true;
        }
    }
    for (int h = 0; h < base->NumHandlers(); ++h) {
        if (!taken[h]) handlerMap.push_back(h);
    }
}

int KeyOrderSequence::BaseHandler(int i) const {
    // Handlers added to the base later show beyond the map, in base order;
    // an entry that the base no longer has falls back to the same position.
    if (static_cast<size_t>(i) < handlerMap.size() && handlerMap[i] < base->NumHandlers()) {
        return handlerMap[i];
    }
    return i;
}

Handler* KeyOrderSequence::NthHandler(int i) const {
    return base->NthHandler(BaseHandler(i));
}

Sequence* KeyOrderSequence::HandlerOwner(int i) const {
    return base->HandlerOwner(BaseHandler(i));
}

bool KeyOrderSequence::GetValue(int32_t index, int propId, ValueBuffer& out) {
    return base->GetValue(index, propId, out);
}

int32_t KeyOrderSequence::GetIntValue(int32_t index, int propId) {
    return base->GetIntValue(index, propId);
}

void KeyOrderSequence::SetValue(int32_t, int, const ValueBuffer&) {}

// ---------------------------------------------------------------------------
// SelectSequence

SelectSequence::SelectSequence(Sequence* wrapped) : ForwardingSequence(wrapped) {
    // Without criterion rows every base row is shown, and lowRow stays null, which Matches takes
    // as a match. SortSequence starts from this constructor and then reorders rowMap.
    int32_t n = base->NumRows();
    rowMap.resize(n);
    for (int32_t i = 0; i < n; ++i) rowMap[i] = i;
    reverseMap = rowMap;
}

// Selects the rows that lie between low and high, both inclusive, in every criterion property.
// equalBounds is taken from the arguments, since the two FreeRow objects are separate. It is true
// only for the very same row, not for two rows with equal values, and then one test for equality
// replaces the two bounds.
SelectSequence::SelectSequence(Sequence* wrapped, const Row& low, const Row& high)
    : ForwardingSequence(wrapped),
      lowRow(std::make_unique<FreeRow>(low)),
      highRow(std::make_unique<FreeRow>(high)),
      equalBounds(low.GetSequence() == high.GetSequence() && low.Index() == high.Index()) {
    int maxId = -1;
    for (const FreeRow* row : {lowRow.get(), highRow.get()}) {
        Sequence* seq = row->GetSequence();
        for (int h = 0; h < seq->NumHandlers(); ++h) maxId = std::max(maxId, seq->NthPropId(h));
    }
    // Indexed by property id, with bit 0 for the low row and bit 1 for the high row. Property 3 in
    // both rows and 5 in the high row alone give seven entries, with 3 at index 3 and 2 at index
    // 5.
    criterionFlags.assign(maxId + 2, 0);
    for (int bit = 0; bit < 2; ++bit) {
        Sequence* seq = (bit == 0 ? lowRow : highRow)->GetSequence();
        for (int h = 0; h < seq->NumHandlers(); ++h) criterionFlags[seq->NthPropId(h)] |= 1 << bit;
    }
    InitialScan();
}

SelectSequence::~SelectSequence() = default;

void SelectSequence::InitialScan() {
    // The base's handler for each criterion property is found once. Where
    // the base holds it itself, each row is compared with the criterion's
    // value in place (comparisons are antisymmetric, so the sign is turned).
    struct Test {
        Handler* criterion;
        Handler* direct;  // the base's own handler, or null
        ValueBuffer criterionValue;
        int propId;
        bool low;
    };
    std::vector<Test> tests;
    for (int bit = 0; bit < (equalBounds ? 1 : 2); ++bit) {
        Sequence* seq = (bit == 0 ? lowRow : highRow)->GetSequence();
        for (int h = 0; h < seq->NumHandlers(); ++h) {
            Test test;
            test.criterion = seq->NthHandler(h);
            test.propId = test.criterion->PropId();
            test.low = bit == 0;
            int b = base->FindHandler(test.propId, false);
            test.direct = nullptr;
            // Base row numbers fit the handler directly only when the base itself owns it;
            // otherwise each row's value is fetched through the base.
            if (b >= 0 && base->HandlerOwner(b) == base) {
                test.direct = base->NthHandler(b);
                test.criterion->GetBytes(0, test.criterionValue);
                test.criterionValue.MakeOwned();
            }
            tests.push_back(std::move(test));
        }
    }
    // Rows are visited in ascending order, so rowMap comes out ascending, which FirstAtOrAfter and
    // the change handling depend on.
    int32_t n = base->NumRows();
    rowMap.clear();
    // One integer equal to a value, held in an array by the base itself:
    // a plain scan of the array.
    if (equalBounds && tests.size() == 1 && tests[0].direct != nullptr) {
        if (const int32_t* values = tests[0].direct->IntArray()) {
            const int32_t wanted = ScalarFromValue<int32_t>(tests[0].criterionValue);
            for (int32_t row = 0; row < n; ++row) {
                if (values[row] == wanted) rowMap.push_back(row);
            }
            RebuildReverseMap();
            return;
        }
    }
    // A property that the base lacks compares as its default in every row.
    ValueBuffer value;
    for (int32_t row = 0; row < n; ++row) {
        bool match = true;
        for (Test& test : tests) {
            int result;
            if (test.direct != nullptr) {
                result = -test.direct->Compare(row, test.criterionValue);
            } else {
                value.Clear();
                if (!base->GetValue(row, test.propId, value)) test.criterion->ClearValue(value);
                result = test.criterion->Compare(0, value);
            }
            // The result is the sign of the criterion against the row's value. A low bound of 10
            // and a value of 7 give a positive result, so the row is below the range; a value
            // equal to a bound gives 0 and passes.
            if (equalBounds ? result != 0 : (test.low ? result > 0 : result < 0)) {
                match = false;
                break;
            }
        }
        if (match) rowMap.push_back(row);
    }
    RebuildReverseMap();
}

bool SelectSequence::HasCriterion(int propId) const {
    return propId >= 0 && static_cast<size_t>(propId) < criterionFlags.size() &&
           criterionFlags[propId] != 0;
}

// Tests one row against all criteria. changedValue can stand in for the stored value of
// changedProp, so that PrepareChange can judge a row before the new value is stored. A null seq,
// or one that lacks a property, counts as holding that property's default.
bool SelectSequence::Matches(Sequence* seq, int32_t index, int changedProp,
                             const ValueBuffer* changedValue) {
    if (!lowRow) return true;
    ValueBuffer value;
    for (int bit = 0; bit < (equalBounds ? 1 : 2); ++bit) {
        Sequence* criteria = (bit == 0 ? lowRow : highRow)->GetSequence();
        for (int h = 0; h < criteria->NumHandlers(); ++h) {
            Handler* criterion = criteria->NthHandler(h);
            int propId = criterion->PropId();
            value.Clear();
            if (propId == changedProp && changedValue != nullptr) {
                // An empty value is about to be stored as the default.
                if (changedValue->Length() == 0) {
                    criterion->ClearValue(value);
                } else {
                    value = ValueBuffer(changedValue->Data(), changedValue->Length());
                }
            } else if (seq == nullptr || !seq->GetValue(index, propId, value)) {
                criterion->ClearValue(value);
            }
            int result = criterion->Compare(0, value);
            if (equalBounds ? result != 0 : (bit == 0 ? result > 0 : result < 0)) return false;
        }
    }
    return true;
}

// Bisects, so rowMap must be ascending. With rowMap 2, 5, 9 the argument 5 gives 1, 6 gives 2, and
// 10 gives 3, the end.
int32_t SelectSequence::FirstAtOrAfter(int32_t baseRow) const {
    return static_cast<int32_t>(std::lower_bound(rowMap.begin(), rowMap.end(), baseRow) -
                                rowMap.begin());
}

// Base rows that are not shown get -1: five base rows and a rowMap of 1, 3 give -1, 0, -1, 1, -1.
// The size comes from the base's current row count, so FinishChange calls this last.
void SelectSequence::RebuildReverseMap() {
    reverseMap.assign(base->NumRows(), -1);
    for (size_t k = 0; k < rowMap.size(); ++k) {
        int32_t b = rowMap[k];
        if (b >= 0 && static_cast<size_t>(b) < reverseMap.size()) {
            reverseMap[b] = static_cast<int32_t>(k);
        }
    }
}

// The destination is counted before the row is taken out, so a move from 2 to 5 ends at 4 and
// shifts rows 3 and 4 to 2 and 3. A move from 5 to 2 shifts rows 2 to 4 up by one. Entries are
// renumbered but not reordered, so SelectSequence restores the ascending order itself.
void SelectSequence::RenumberForMove(int32_t from, int32_t to) {
    if (to == from) return;
    int32_t target = to > from ? to - 1 : to;
    for (int32_t& b : rowMap) {
        if (b == from) {
            b = target;
        } else if (from < target && b > from && b <= target) {
            --b;
        } else if (target < from && b >= target && b < from) {
            ++b;
        }
    }
}

// Compacts in place, which works because out never passes the entry being read. Removing two rows
// at 3 turns 1, 4, 6 into 1, 4: entry 4 goes and 6 becomes 4.
void SelectSequence::RemoveBaseRows(int32_t pos, int32_t count) {
    size_t out = 0;
    for (int32_t b : rowMap) {
        if (b >= pos && b < pos + count) continue;
        rowMap[out++] = b >= pos + count ? b - count : b;
    }
    rowMap.resize(out);
}

int SelectSequence::Compare(int32_t index, const Row& other) {
    return base->Compare(rowMap[index], other);
}

int32_t SelectSequence::RemapIndex(int32_t index, const Sequence* target) const {
    if (target == this) return index;
    if (index < 0 || static_cast<size_t>(index) >= rowMap.size()) return -1;
    return base->RemapIndex(rowMap[index], target);
}

// The rows shown follow from the base and the criteria, so this and the other changing calls do
// nothing; updates arrive through FinishChange.
void SelectSequence::InsertRows(int32_t, const Row&, int32_t) {}

void SelectSequence::RemoveRows(int32_t, int32_t) {}

bool SelectSequence::GetValue(int32_t index, int propId, ValueBuffer& out) {
    return base->GetValue(rowMap[index], propId, out);
}

int32_t SelectSequence::GetIntValue(int32_t index, int propId) {
    return base->GetIntValue(rowMap[index], propId);
}

void SelectSequence::SetValue(int32_t, int, const ValueBuffer&) {}

void SelectSequence::SetNumRows(int32_t) {}

namespace {

int32_t PositionOf(const std::vector<int32_t>& reverseMap, int32_t baseRow) {
    if (baseRow < 0 || static_cast<size_t>(baseRow) >= reverseMap.size()) return -1;
    return reverseMap[baseRow];
}

}  // namespace

// Runs while the base and the maps still have their old state, and translates the coming change
// for the dependents. A changed base row becomes an insert or a removal here when it starts or
// stops matching. Returns null when there are no dependents or nothing shown is affected.
ChangeNotice* SelectSequence::PrepareChange(const ChangeNotice& notice) {
    if (!HasDependents()) return nullptr;
    // The same change, told in this selection's positions.
    ChangeNotice* own = new ChangeNotice(this);
    const int32_t b = notice.index;
    const int32_t shown = PositionOf(reverseMap, b);
    auto rowOf = [&](const Row* row) -> bool {
        return row != nullptr ? Matches(row->GetSequence(), row->Index()) : Matches(nullptr, 0);
    };
    switch (notice.kind) {
        case ChangeNotice::kInsert:
            // One row is tested for all notice.count copies, so they are shown together or not at
            // all.
            if (rowOf(notice.row)) {
                own->kind = ChangeNotice::kInsert;
                own->index = FirstAtOrAfter(b);
                own->count = notice.count;
                own->row = notice.row;
            }
            break;
        case ChangeNotice::kRemove: {
            // Since rowMap is ascending, a run of base rows is also a run here. With rowMap 2, 5,
            // 9, removing six rows at 4 becomes removing two at 1.
            int32_t first = FirstAtOrAfter(b);
            int32_t last = FirstAtOrAfter(b + notice.count);
            if (last > first) {
                own->kind = ChangeNotice::kRemove;
                own->index = first;
                own->count = last - first;
            }
            break;
        }
        case ChangeNotice::kMove:
            // For a move, count holds the destination. A row that is not shown moves unseen.
            if (shown >= 0 && notice.count != b) {
                own->kind = ChangeNotice::kMove;
                own->index = shown;
                own->count = FirstAtOrAfter(notice.count);
            }
            break;
        case ChangeNotice::kSetRow:
        case ChangeNotice::kSetValue: {
            bool valueOnly = notice.kind == ChangeNotice::kSetValue;
            bool match;
            // A property without a criterion cannot change whether the row matches, so its present
            // state is kept and no values are compared.
            if (valueOnly && !HasCriterion(notice.propId)) {
                match = shown >= 0;
            } else if (valueOnly) {
                match = Matches(base, b, notice.propId, notice.value);
            } else {
                match = rowOf(notice.row);
            }
            if (shown >= 0 && !match) {
                own->kind = ChangeNotice::kRemove;
                own->index = shown;
                own->count = 1;
            } else if (shown < 0 && match) {
                own->kind = ChangeNotice::kInsert;
                own->index = FirstAtOrAfter(b);
                own->count = 1;
                own->row = valueOnly ? nullptr : notice.row;
            } else if (shown >= 0) {
                own->kind = notice.kind;
                own->index = shown;
                own->propId = notice.propId;
                own->value = notice.value;
                own->row = notice.row;
            }
            break;
        }
        default:
            break;
    }
    if (own->kind == ChangeNotice::kNone) {
        // Nothing that this selection shows changes.
        delete own;
        return nullptr;
    }
    own->Prepare();
    return own;
}

// Brings rowMap in line once the base has changed. Until the last line reverseMap still describes
// the time before the change, and the move and set cases rely on it to tell whether the row was
// shown.
void SelectSequence::FinishChange(const ChangeNotice& notice) {
    const int32_t b = notice.index;
    switch (notice.kind) {
        case ChangeNotice::kInsert: {
            const int32_t n = notice.count;
            int32_t at = FirstAtOrAfter(b);
            // Later entries are renumbered first, then the new rows go in front of them: two
            // matching rows inserted at 4 turn 2, 5, 9 into 2, 4, 5, 7, 11.
            for (size_t k = at; k < rowMap.size(); ++k) rowMap[k] += n;
            // The inserted rows are in the base now, at b.
            if (Matches(base, b)) {
                std::vector<int32_t> added(n);
                for (int32_t i = 0; i < n; ++i) added[i] = b + i;
                rowMap.insert(rowMap.begin() + at, added.begin(), added.end());
            }
            break;
        }
        case ChangeNotice::kRemove:
            RemoveBaseRows(b, notice.count);
            break;
        case ChangeNotice::kMove: {
            int32_t to = notice.count;
            if (to == b) break;
            int32_t target = to > b ? to - 1 : to;
            bool shown = PositionOf(reverseMap, b) >= 0;
            RenumberForMove(b, to);
            if (shown) {
                // Keep the entries in base order.
                rowMap.erase(std::find(rowMap.begin(), rowMap.end(), target));
                rowMap.insert(rowMap.begin() + FirstAtOrAfter(target), target);
            }
            break;
        }
        case ChangeNotice::kSetRow:
        case ChangeNotice::kSetValue: {
            if (notice.kind == ChangeNotice::kSetValue && !HasCriterion(notice.propId)) break;
            int32_t shown = PositionOf(reverseMap, b);
            bool match = Matches(base, b);
            if (shown >= 0 && !match) {
                rowMap.erase(rowMap.begin() + shown);
            } else if (shown < 0 && match) {
                rowMap.insert(rowMap.begin() + FirstAtOrAfter(b), b);
            }
            break;
        }
        default:
            return;
    }
    RebuildReverseMap();
}

// ---------------------------------------------------------------------------
// SortSequence

struct SortSequence::Column {
    Handler* handler = nullptr;
    Sequence* owner = nullptr;
    // Row of the owner for each base row, while the initial sort runs; null
    // when the owner's rows are the base's rows.
    std::shared_ptr<std::vector<int32_t>> ownerRows;
    bool identity = true;
    bool descending = false;
};

// Starts from the base order that the SelectSequence constructor sets up and sorts it once. The
// columns live only during an operation; later ones build them afresh, with the handlers the base
// has then.
SortSequence::SortSequence(KeyOrderSequence* keyOrder, const View* descendingView)
    : SelectSequence(keyOrder) {
    if (descendingView != nullptr) {
        Sequence* seq = descendingView->GetSequence();
        for (int h = 0; h < seq->NumHandlers(); ++h) descendingProps.push_back(seq->NthPropId(h));
    }
    int32_t n = static_cast<int32_t>(rowMap.size());
    if (n == 0) return;
    BuildColumns();
    if (n >= 2) {
        // The columns' owners are looked up once, so the comparisons only
        // read and compare values.
        int32_t rows = base->NumRows();
        for (size_t c = 0; c < columns.size(); ++c) {
            Column& column = columns[c];
            if (column.identity) continue;
            for (size_t d = 0; d < c; ++d) {
                if (columns[d].owner == column.owner && columns[d].ownerRows) {
                    column.ownerRows = columns[d].ownerRows;
                    break;
                }
            }
            if (!column.ownerRows) {
                column.ownerRows = std::make_shared<std::vector<int32_t>>(rows);
                for (int32_t b = 0; b < rows; ++b) {
                    (*column.ownerRows)[b] = base->RemapIndex(b, column.owner);
                }
            }
        }
        std::vector<int32_t> scratch(rowMap);
        MergeSort(rowMap.data(), scratch.data(), n);
    }
    columns.clear();
    RebuildReverseMap();
}

SortSequence::~SortSequence() = default;

// Every handler becomes a column, so properties that are not keys break ties after the keys. The
// cast relies on base being the KeyOrderSequence that the constructor takes.
void SortSequence::BuildColumns() {
    // The rows of a key-order sequence are those of the sequence it wraps.
    Sequence* rowsOf = static_cast<ForwardingSequence*>(base)->Base();
    int n = base->NumHandlers();
    columns.clear();
    columns.resize(n);
    descending.assign(n, 0);
    for (int c = 0; c < n; ++c) {
        Column& column = columns[c];
        column.handler = base->NthHandler(c);
        column.owner = base->HandlerOwner(c);
        column.identity = column.owner == rowsOf;
        column.descending = std::find(descendingProps.begin(), descendingProps.end(),
                                      column.handler->PropId()) != descendingProps.end();
        descending[c] = column.descending ? 1 : 0;
    }
}

// The order for the initial sort, which needs ownerRows filled. Rows equal in all columns fall
// back to their row number, so two different rows never tie and equal ones keep base order.
// deepestColumn records the furthest column that settled a comparison; a full tie sets it past the
// last one, because then a change in any column could alter the outcome.
bool SortSequence::RowLess(int32_t a, int32_t b, int firstColumn) {
    const int n = static_cast<int>(columns.size());
    for (int c = firstColumn; c < n; ++c) {
        Column& column = columns[c];
        int result = column.identity ? column.handler->CompareRows(a, b)
                                     : column.handler->CompareRows((*column.ownerRows)[a],
                                                                   (*column.ownerRows)[b]);
        if (result != 0) {
            if (c > deepestColumn) deepestColumn = c;
            return column.descending ? result > 0 : result < 0;
        }
    }
    deepestColumn = n;
    return a < b;
}

// Serves the changes after the initial sort, when ownerRows is not filled, so rows of other owners
// are remapped each time. Unlike RowLess it reports equal rows as 0 and leaves deepestColumn
// alone.
int SortSequence::CompareRows(int32_t a, int32_t b) {
    for (Column& column : columns) {
        int result = column.identity
                         ? column.handler->CompareRows(a, b)
                         : column.handler->CompareRows(base->RemapIndex(a, column.owner),
                                                       base->RemapIndex(b, column.owner));
        if (result != 0) return column.descending ? -result : result;
    }
    return 0;
}

namespace {

// Merge sort with fixed networks for 2 to 4 entries. `out` and `scratch`
// start with the same entries; each half is sorted into the scratch copy,
// using the output as its scratch, and the halves are merged into the output.
template <typename T, typename Less>
void MergeSortEntries(T* out, T* scratch, int32_t n, Less& less) {
    auto order = [&less](T& x, T& y) {
        if (less(y, x)) std::swap(x, y);
    };
    switch (n) {
        case 0:
        case 1:
            return;
        case 2:
            order(out[0], out[1]);
            return;
        case 3:
            order(out[0], out[1]);
            if (less(out[2], out[1])) {
                std::swap(out[1], out[2]);
                order(out[0], out[1]);
            }
            return;
        // Traced on 4, 3, 2, 1: the first two exchanges give 3, 4, 1, 2, the third 1, 4, 3, 2 and
        // the fourth 1, 2, 3, 4. Such exchanges can reorder equal entries, which does not matter
        // here as the row number makes all entries distinct.
        case 4:
            order(out[0], out[1]);
            order(out[2], out[3]);
            order(out[0], out[2]);
            order(out[1], out[3]);
            order(out[1], out[2]);
            return;
        default:
            break;
    }
    int32_t half = n / 2;
    // The two arrays swap roles at each level, so no level has to copy its result back.
    MergeSortEntries(scratch, out, half, less);
    MergeSortEntries(scratch + half, out + half, n - half, less);
    int32_t i = 0, j = half, k = 0;
    while (i < half && j < n) {
        if (less(scratch[j], scratch[i])) {
            out[k++] = scratch[j++];
        } else {
            out[k++] = scratch[i++];
        }
    }
    while (i < half) out[k++] = scratch[i++];
    while (j < n) out[k++] = scratch[j++];
}

}  // namespace

void SortSequence::MergeSort(int32_t* out, int32_t* scratch, int32_t n) {
    Column& first = columns[0];
    // The keys are read by base row number, so the array is used only if the first column's rows
    // are the base's rows.
    const int32_t* keys = first.identity ? first.handler->IntArray() : nullptr;
    if (keys == nullptr) {
        auto less = [this](int32_t a, int32_t b) { return RowLess(a, b); };
        MergeSortEntries(out, scratch, n, less);
        return;
    }
    // The first column is an array of integers: the entries carry their key
    // with them, so most comparisons touch neither the handler nor the rows.
    struct Entry {
        int32_t key;
        int32_t row;
    };
    std::vector<Entry> entries(n);
    for (int32_t i = 0; i < n; ++i) entries[i] = {keys[out[i]], out[i]};
    std::vector<Entry> spare(entries);
    const bool down = first.descending;
    auto less = [this, down](const Entry& a, const Entry& b) {
        if (a.key != b.key) {
            // A decision by the key alone bypasses RowLess, so column 0 is recorded here.
            if (deepestColumn < 0) deepestColumn = 0;
            return down ? a.key > b.key : a.key < b.key;
        }
        // Equal keys go on at column 1, as column 0 is known to tie. Keys 30, 10, 30 for rows 0 to
        // 2 give the order 1, 0, 2 when no further column differs.
        return RowLess(a.row, b.row, 1);
    };
    MergeSortEntries(entries.data(), spare.data(), n, less);
    for (int32_t i = 0; i < n; ++i) out[i] = entries[i].row;
}

// Compares by the sort order, so a descending column turns the sign. A property that the other row
// lacks counts as its default.
int SortSequence::Compare(int32_t index, const Row& other) {
    BuildColumns();
    Sequence* otherSeq = other.GetSequence();
    ValueBuffer value;
    int result = 0;
    int32_t b = rowMap[index];
    for (Column& column : columns) {
        value.Clear();
        if (!otherSeq->GetValue(other.Index(), column.handler->PropId(), value)) {
            column.handler->ClearValue(value);
        }
        int32_t row = column.identity ? b : base->RemapIndex(b, column.owner);
        result = column.handler->Compare(row, value);
        if (result != 0) {
            if (column.descending) result = -result;
            break;
        }
    }
    columns.clear();
    return result;
}

// Needs the columns built and b absent from rowMap, since a misplaced b would break the order that
// the bisection relies on.
int32_t SortSequence::InsertionPoint(int32_t b) {
    // The map is ordered by the columns, so the first row that does not sort
    // before b is found by bisection.
    auto it = std::lower_bound(rowMap.begin(), rowMap.end(), b, [this](int32_t entry, int32_t row) {
        return CompareRows(entry, row) < 0;
    });
    return static_cast<int32_t>(it - rowMap.begin());
}

// Only b has changed, so its two neighbours show whether it must move. With rowMap 3, 0, 2 for
// values 1, 5, 9, changing row 3 to 7 puts it above row 0: it is taken out, the insertion point is
// 1, and the map becomes 0, 3, 2.
void SortSequence::Reposition(int32_t b) {
    int32_t j = PositionOf(reverseMap, b);
    if (j < 0) return;
    int32_t n = static_cast<int32_t>(rowMap.size());
    bool misplaced = (j > 0 && CompareRows(rowMap[j - 1], b) > 0) ||
                     (j + 1 < n && CompareRows(rowMap[j + 1], b) < 0);
    if (!misplaced) return;
    rowMap.erase(rowMap.begin() + j);
    rowMap.insert(rowMap.begin() + InsertionPoint(b), b);
}

// A sort sends its dependents no notice of its own; its order is updated in FinishChange.
ChangeNotice* SortSequence::PrepareChange(const ChangeNotice&) {
    return nullptr;
}

void SortSequence::FinishChange(const ChangeNotice& notice) {
    const int32_t b = notice.index;
    BuildColumns();
    switch (notice.kind) {
        case ChangeNotice::kInsert: {
            const int32_t n = notice.count;
            // Every entry is checked, as this map is not in ascending base order. The renumbering
            // must come before InsertionPoint, which compares rows by the base's new numbers.
            for (int32_t& entry : rowMap) {
                if (entry >= b) entry += n;
            }
            // New rows go before the rows equal to them.
            int32_t at = InsertionPoint(b);
            std::vector<int32_t> added(n);
            for (int32_t i = 0; i < n; ++i) added[i] = b + i;
            rowMap.insert(rowMap.begin() + at, added.begin(), added.end());
            break;
        }
        case ChangeNotice::kRemove:
            RemoveBaseRows(b, notice.count);
            break;
        case ChangeNotice::kMove:
            // A move alters no values, so the sorted order stands and only the row numbers change.
            RenumberForMove(b, notice.count);
            break;
        case ChangeNotice::kSetValue: {
            // A column that never decided a comparison cannot move a row.
            int c = base->FindHandler(notice.propId, false);
            if (c < 0 || c > deepestColumn) break;
            Reposition(b);
            break;
        }
        case ChangeNotice::kSetRow:
            Reposition(b);
            break;
        default:
            columns.clear();
            return;
    }
    // The comparisons made here do not record their depth, so from now on every column counts as
    // one that may have decided the order.
    deepestColumn = static_cast<int>(columns.size());
    columns.clear();
    RebuildReverseMap();
}

// ---------------------------------------------------------------------------
// View operations

namespace {

View MakeSort(Sequence* seq, const View& keys, const View* descending) {
    KeyOrderSequence* keyOrder = nullptr;
    try {
        keyOrder = new KeyOrderSequence(seq, keys);
        // This reference keeps the key-order sequence alive while the sort is built, and is given
        // up after success and after running out of memory alike. If its own construction fails,
        // keyOrder is still null and there is nothing to release.
        keyOrder->AddRef();
        View sorted(new SortSequence(keyOrder, descending));
        keyOrder->Release();
        return sorted;
    } catch (const std::bad_alloc&) {
        if (keyOrder != nullptr) keyOrder->Release();
        return View();
    }
}

}  // namespace

View View::SortOn(const View& keys) const {
    return MakeSort(sequence, keys, nullptr);
}

View View::SortOnReverse(const View& keys, const View& descending) const {
    return MakeSort(sequence, keys, &descending);
}

View View::Select(const Row& criterion) const {
    try {
        // Passing the same row as both bounds makes equalBounds true, so this selects by equality.
        return View(new SelectSequence(sequence, criterion, criterion));
    } catch (const std::bad_alloc&) {
        return View();
    }
}

}  // namespace ravlin
