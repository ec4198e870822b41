// The property registry, the shared logic of sequences, the forwarding
// sequence and the change notices.
#include "engine/sequence.h"

#include <stdexcept>

#include "engine/handler.h"
#include "engine/table.h"
#include "text/ascii.h"

namespace ravlin {

// ---------------------------------------------------------------------------
// Property registry

PropertyRegistry& PropertyRegistry::Instance() {
    // Deliberately never destroyed: a property held by an object with static
    // lifetime may give its reference back after every other static is gone.
    static PropertyRegistry* registry = new PropertyRegistry;
    return *registry;
}

namespace {

// The registry's lookup key: CompareNoCase treats two keys as equal exactly
// when they are equal with ASCII letters folded to lower case.
std::string FoldedKey(std::string_view key) {
    return LowerCaseAscii(key);
}

}  // namespace

// Resolves a key in three steps: a key still in the map gives its id back, even one whose count
// has dropped to 0; otherwise the lowest free id takes the new key; if no id is free, the registry
// grows. The folded copy serves the lookup, while keys holds the spelling that was registered.
int PropertyRegistry::Acquire(char type, std::string_view name) {
    std::string key;
    key.reserve(name.size() + 1);
    key.push_back(type);
    key.append(name);
    std::string folded = FoldedKey(key);

    int id;
    if (auto found = idOfKey.find(folded); found != idOfKey.end()) {
        id = found->second;
    } else if (!freeIds.empty()) {
        // The lowest free slot gives up its old key.
        id = *freeIds.begin();
        // The freed id's old key is still in the map so that it could be revived. It must go
        // before the slot is renamed, or a later request for the old name would get an id that now
        // stands for another property.
        idOfKey.erase(FoldedKey(keys[id]));
        keys[id] = std::move(key);
        idOfKey.emplace(std::move(folded), id);
    } else {
        if (keys.size() >= static_cast<std::size_t>(kMaxIds))
            throw std::length_error(kLimitMessage);
        id = static_cast<int>(keys.size());
        keys.push_back(std::move(key));
        counts.push_back(0);
        idOfKey.emplace(std::move(folded), id);
    }
    AddRefs(id, 1);
    return id;
}

// A release larger than the count stops at 0 instead of wrapping the unsigned value. The free set
// follows the count: reaching 0 puts the id in, and a count equal to a positive delta means it was
// 0 before, so the id comes out. From 0, adding 1 gives 1 and erases the id; from 1, adding 1
// gives 2 and leaves the set alone.
void PropertyRegistry::AddRefs(int id, int delta) {
    uint32_t& count = counts[id];
    if (delta < 0 && count < static_cast<uint32_t>(-delta)) {
        count = 0;
    } else {
        count += delta;
    }
    if (count == 0) {
        freeIds.insert(id);
    } else if (delta > 0 && count == static_cast<uint32_t>(delta)) {
        freeIds.erase(id);
    }
}

Property::Property(char type, const char* name)
    : Property(type, std::string_view(name ? name : "")) {}

Property::Property(char type, std::string_view name)
    : id(static_cast<int16_t>(PropertyRegistry::Instance().Acquire(type, name))) {}

Property::Property(int propId) : id(static_cast<int16_t>(propId)) {
    PropertyRegistry::Instance().AddRefs(propId, 1);
}

Property::Property(const Property& other) : id(other.id) {
    PropertyRegistry::Instance().AddRefs(id, 1);
}

Property& Property::operator=(const Property& other) {
    PropertyRegistry& registry = PropertyRegistry::Instance();
    // The new reference is taken before the old one is given back, so assigning a property to
    // itself takes a count of 1 to 2 and back to 1, and the id does not pass through the free set.
    registry.AddRefs(other.id, 1);
    registry.AddRefs(id, -1);
    id = other.id;
    return *this;
}

Property::~Property() {
    PropertyRegistry::Instance().AddRefs(id, -1);
}

std::string Property::Name() const {
    return PropertyRegistry::Instance().Key(id).substr(1);
}

char Property::Type() const {
    return PropertyRegistry::Instance().Key(id)[0];
}

ValueRef Property::operator()(const Row& row) const {
    return ValueRef(row.GetSequence(), row.Index(), id);
}

// ---------------------------------------------------------------------------
// Sequence

Sequence::~Sequence() = default;

void Sequence::Release() {
    if (--refCount <= 0) {
        delete this;
    } else if (refCount == 1) {
        OneReferenceLeft();
    }
}

void Sequence::OneReferenceLeft() {}

int Sequence::NthPropId(int i) const {
    return NthHandler(i)->PropId();
}

bool Sequence::AcceptsWrites() const {
    return true;
}

int Sequence::FindHandler(int propId, bool create) {
    // The cache is checked against the handler it names: the handlers of a
    // base may be rebuilt under a sequence that forwards to it.
    if (propId == cachedProp && cachedHandler < NumHandlers() &&
        NthHandler(cachedHandler)->PropId() == propId) {
        return cachedHandler;
    }
    for (int i = NumHandlers() - 1; i >= 0; --i) {
        if (NthHandler(i)->PropId() == propId) {
            cachedProp = propId;
            cachedHandler = i;
            return i;
        }
    }
    if (!create || !AcceptsWrites()) return -1;
    return AddPropertyHandler(propId, -1);
}

int Sequence::AddPropertyHandler(int propId, int32_t fillRows) {
    Property prop(propId);
    Handler* handler = CreateHandler(prop.Type());
    if (handler == nullptr) return -1;
    int index = AddHandler(prop, handler);
    // The owner is asked, not this sequence, because a forwarding sequence passes AddHandler on,
    // and the new column has to match the rows of the sequence that holds it.
    if (fillRows < 0) fillRows = HandlerOwner(index)->NumRows();
    if (fillRows > 0) {
        ValueBuffer def;
        handler->ClearValue(def);
        handler->InsertValues(0, def, fillRows);
    }
    return index;
}

bool Sequence::GetValue(int32_t index, int propId, ValueBuffer& out) {
    int h = FindHandler(propId, false);
    if (h < 0) return false;
    NthHandler(h)->GetBytes(index, out);
    return true;
}

int32_t Sequence::GetIntValue(int32_t index, int propId) {
    ValueBuffer value;
    if (!GetValue(index, propId, value)) return 0;
    return ScalarFromValue<int32_t>(value);
}

// Values are copied before they are stored: a borrowed value may point into
// the very column that the store is about to change.
static void StoreValue(Handler* handler, int32_t index, const ValueBuffer& value) {
    if (value.Length() == 0) {
        ValueBuffer def;
        handler->ClearValue(def);
        handler->SetBytes(index, def);
    } else if (value.Borrowed()) {
        ValueBuffer copy(value.Data(), value.Length(), true);
        handler->SetBytes(index, copy);
    } else {
        handler->SetBytes(index, value);
    }
}

void Sequence::SetValue(int32_t index, int propId, const ValueBuffer& value) {
    if (!AcceptsWrites()) return;
    // A missing column is added and filled with defaults before the notice goes out, so dependents
    // that prepare can already see the property. The notice's destructor reports completion when
    // this method returns, after the store below.
    int h = FindHandler(propId, true);
    if (h < 0) return;
    ChangeNotice notice(this);
    if (HasDependents()) notice.ValueChange(index, propId, value);
    StoreValue(NthHandler(h), index, value);
}

// Calls fn(propId, value) for each property of the row `src` in its
// sequence's handler order, with the value owned: it may lie in a column
// that fn is about to change.
template <class Fn>
static void ForEachValueOf(const Row& src, ValueBuffer& value, Fn&& fn) {
    Sequence* source = src.GetSequence();
    // The count is fixed before the loop because fn may add columns to the very sequence being
    // read; those are not visited.
    const int sourceHandlers = source->NumHandlers();
    for (int i = 0; i < sourceHandlers; ++i) {
        const int propId = source->NthPropId(i);
        value.Clear();
        if (!source->GetValue(src.Index(), propId, value)) continue;
        value.MakeOwned();
        fn(propId, value);
    }
}

void Sequence::SetRow(int32_t index, const Row& src) {
    if (!AcceptsWrites()) return;
    ChangeNotice notice(this);
    if (HasDependents()) notice.SetRowChange(index, src);

    Sequence* source = src.GetSequence();
    int sourceHandlers = source->NumHandlers();
    ValueBuffer value;
    ForEachValueOf(src, value, [&](int propId, const ValueBuffer& owned) {
        int h = FindHandler(propId, true);
        if (h >= 0) StoreValue(NthHandler(h), index, owned);
    });
    // Columns that the source lacks are reset to their defaults, so that the row keeps no old
    // values in them. With properties A, B and C here and just A in the source, 3 > 1 holds, and B
    // and C are cleared. With equal, nonzero counts the search is skipped.
    if (NumHandlers() > sourceHandlers || sourceHandlers == 0) {
        for (int h = 0; h < NumHandlers(); ++h) {
            if (source->FindHandler(NthPropId(h), false) >= 0) continue;
            Handler* handler = NthHandler(h);
            handler->ClearValue(value);
            handler->SetBytes(index, value);
        }
    }
}

void Sequence::InsertRows(int32_t pos, const Row& src, int32_t count) {
    if (!AcceptsWrites() || count <= 0) return;
    ChangeNotice notice(this);
    if (HasDependents()) notice.InsertChange(pos, src, count);

    int32_t oldRows = NumRows();
    SetNumRows(oldRows + count);

    std::vector<bool> filled(NumHandlers(), false);
    ValueBuffer value;
    ForEachValueOf(src, value, [&](int propId, ValueBuffer& owned) {
        int h = FindHandler(propId, false);
        // A new column first gets defaults for the rows that were already
        // there, so that afterwards it holds one value per row.
        if (h < 0) h = AddPropertyHandler(propId, oldRows);
        if (h < 0) return;
        if (static_cast<size_t>(h) >= filled.size()) filled.resize(h + 1, false);
        // If the source lists a property twice, its second value is skipped: inserting again would
        // leave this column longer than the others.
        if (filled[h]) return;
        filled[h] = true;
        if (owned.Length() == 0) NthHandler(h)->ClearValue(owned);
        NthHandler(h)->InsertValues(pos, owned, count);
    });
    // Columns for which src had no value still need count entries, or their values from pos on
    // would no longer line up with the other columns.
    for (int h = 0; h < NumHandlers(); ++h) {
        if (static_cast<size_t>(h) < filled.size() && filled[h]) continue;
        Handler* handler = NthHandler(h);
        handler->ClearValue(value);
        handler->InsertValues(pos, value, count);
    }
}

void Sequence::RemoveRows(int32_t pos, int32_t count) {
    if (!AcceptsWrites() || count <= 0) return;
    ChangeNotice notice(this);
    if (HasDependents()) notice.RemoveChange(pos, count);
    SetNumRows(NumRows() - count);
    for (int h = 0; h < NumHandlers(); ++h) NthHandler(h)->RemoveValues(pos, count);
}

void Sequence::MoveRow(int32_t from, int32_t to) {
    if (!AcceptsWrites()) return;
    ChangeNotice notice(this);
    if (HasDependents()) notice.MoveChange(from, to);
    if (to == from) return;
    // Taking the row out first moves the later ones down by one index. Moving row 1 before row 4
    // therefore inserts at 3, while moving row 4 before row 1 inserts at 1.
    int32_t target = to > from ? to - 1 : to;
    ValueBuffer value;
    for (int h = 0; h < NumHandlers(); ++h) {
        Handler* handler = NthHandler(h);
        value.Clear();
        handler->GetBytes(from, value);
        // The copy must be owned before RemoveValues, which may change the bytes that a borrowed
        // value points at.
        value.MakeOwned();
        handler->RemoveValues(from, 1);
        handler->InsertValues(target, value, 1);
    }
}

int Sequence::Compare(int32_t index, const Row& other) {
    Sequence* otherSeq = other.GetSequence();
    ValueBuffer value;
    for (int h = 0; h < NumHandlers(); ++h) {
        Handler* handler = NthHandler(h);
        value.Clear();
        if (!otherSeq->GetValue(other.Index(), handler->PropId(), value)) {
            handler->ClearValue(value);
        }
        int result = handler->Compare(index, value);
        if (result != 0) return result;
    }
    return 0;
}

int32_t Sequence::RemapIndex(int32_t index, const Sequence* target) const {
    return target == this ? index : -1;
}

// Growing from 5 to 8 inserts 3 rows at 5, and shrinking from 5 to 2 removes 3 rows at 2, both
// through operations that send notices. The counting shortcut sends none, which is why it requires
// that there are no dependents.
void Sequence::Resize(int32_t n) {
    int32_t rows = NumRows();
    if (NumHandlers() == 0 && !HasDependents()) {
        // Rows without properties are only counted.
        if (AcceptsWrites()) SetNumRows(n);
    } else if (n > rows) {
        FreeRow empty;
        InsertRows(rows, empty, n - rows);
    } else if (n < rows) {
        RemoveRows(n, rows - n);
    }
}

ChangeNotice* Sequence::PrepareChange(const ChangeNotice&) {
    return nullptr;
}

void Sequence::FinishChange(const ChangeNotice&) {}

void Sequence::AddDependent(Sequence* seq) {
    if (!dependents) {
        dependents = std::make_unique<std::vector<Sequence*>>();
        dependents->reserve(3);
    }
    dependents->push_back(seq);
}

void Sequence::RemoveDependent(Sequence* seq) {
    if (!dependents) return;
    std::vector<Sequence*>& list = *dependents;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == seq) {
            list[i] = list.back();
            list.pop_back();
            break;
        }
    }
    // HasDependents tests just the pointer, so an empty list has to be freed, or later changes
    // would go on preparing notices for nobody.
    if (list.empty()) dependents.reset();
}

int Sequence::NumDependents() const {
    return dependents ? static_cast<int>(dependents->size()) : 0;
}

// ---------------------------------------------------------------------------
// ForwardingSequence

ForwardingSequence::ForwardingSequence(Sequence* wrapped) : base(wrapped) {
    base->AddRef();
    base->AddDependent(this);
}

ForwardingSequence::~ForwardingSequence() {
    // Unregistering comes first because Release may destroy the base, and a base that lives on
    // must not keep a pointer to this object.
    base->RemoveDependent(this);
    base->Release();
}

int32_t ForwardingSequence::RemapIndex(int32_t index, const Sequence* target) const {
    return target == this ? index : base->RemapIndex(index, target);
}

int32_t ForwardingSequence::NumRows() const {
    return base->NumRows();
}
int ForwardingSequence::NumHandlers() const {
    return base->NumHandlers();
}
Handler* ForwardingSequence::NthHandler(int i) const {
    return base->NthHandler(i);
}
Sequence* ForwardingSequence::HandlerOwner(int i) const {
    return base->HandlerOwner(i);
}

int ForwardingSequence::AddHandler(const Property& prop, Handler* handler) {
    return base->AddHandler(prop, handler);
}

ChangeNotice* ForwardingSequence::PrepareChange(const ChangeNotice& notice) {
    if (!HasDependents()) return nullptr;
    // The relayed notice passes to the caller's chain on return. The change must be copied before
    // Prepare, which shows the notice to this sequence's own dependents.
    ChangeNotice* relayed = new ChangeNotice(this);
    relayed->CopyChange(notice);
    relayed->Prepare();
    return relayed;
}

// Nothing is left to do here: the notice returned by PrepareChange is deleted by
// ChangeNotice::Finish right after this call, and its destructor tells the next level.
void ForwardingSequence::FinishChange(const ChangeNotice&) {}

void ForwardingSequence::SetNumRows(int32_t n) {
    base->SetNumRows(n);
}

// ---------------------------------------------------------------------------
// ChangeNotice

void ChangeNotice::SetRowChange(int32_t at, const Row& source) {
    kind = kSetRow;
    index = at;
    row = &source;
    Prepare();
}

void ChangeNotice::InsertChange(int32_t pos, const Row& source, int32_t rows) {
    kind = kInsert;
    index = pos;
    row = &source;
    count = rows;
    Prepare();
}

void ChangeNotice::RemoveChange(int32_t pos, int32_t rows) {
    kind = kRemove;
    index = pos;
    count = rows;
    Prepare();
}

void ChangeNotice::MoveChange(int32_t from, int32_t to) {
    kind = kMove;
    index = from;
    count = to;
    Prepare();
}

void ChangeNotice::ValueChange(int32_t at, int property, const ValueBuffer& newValue) {
    kind = kSetValue;
    index = at;
    propId = property;
    value = &newValue;
    Prepare();
}

void ChangeNotice::CopyChange(const ChangeNotice& other) {
    kind = other.kind;
    index = other.index;
    switch (kind) {
        case kSetRow:
            row = other.row;
            break;
        case kInsert:
            row = other.row;
            count = other.count;
            break;
        case kRemove:
        case kMove:
            count = other.count;
            break;
        case kSetValue:
            propId = other.propId;
            value = other.value;
            break;
        default:
            break;
    }
}

void ChangeNotice::Prepare() {
    if (!sequence->HasDependents()) return;
    ChangeNotice** tail = &chain;
    while (*tail != nullptr) tail = &(*tail)->next;
    for (int i = 0; i < sequence->NumDependents(); ++i) {
        ChangeNotice* answer = sequence->NthDependent(i)->PrepareChange(*this);
        if (answer != nullptr) {
            *tail = answer;
            tail = &answer->next;
        }
    }
}

void ChangeNotice::Finish() {
    if (finished) return;
    // Set before anyone is called, so that the destructor running after an explicit Finish does
    // not report the change a second time.
    finished = true;
    // A notice whose setter never ran still has kind kNone. A change that began without dependents
    // therefore reports nothing, even if one registers before it ends.
    if (kind > kNone && sequence->HasDependents()) {
        for (int i = 0; i < sequence->NumDependents(); ++i) {
            Sequence* dependent = sequence->NthDependent(i);
            dependent->FinishChange(*this);
            // Prepare appended the answers in dependent order, so comparing the head of the chain
            // is enough. If A, B and C depend on the sequence and just A and C answered, A's
            // notice is freed at A, the head stays C's while B is told, and C's is freed at C.
            if (chain != nullptr && chain->sequence == dependent) {
                ChangeNotice* own = chain;
                chain = own->next;
                delete own;  // finishes the dependent's own dependents
            }
        }
    }
    // Notices of dependents that went away in the meantime are dropped
    // unheard.
    while (chain != nullptr) {
        ChangeNotice* stale = chain;
        chain = stale->next;
        stale->Discard();
        delete stale;
    }
}

void ChangeNotice::Discard() {
    // Marking the notice finished keeps its destructor, run by the caller's delete, from reporting
    // to dependents. The chained notices are treated the same way, level by level, so a whole tree
    // of them goes silently.
    finished = true;
    while (chain != nullptr) {
        ChangeNotice* stale = chain;
        chain = stale->next;
        stale->Discard();
        delete stale;
    }
}

}  // namespace ravlin
