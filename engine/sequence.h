// The inside of views: the property registry, the `Sequence` that stands
// behind every view, the forwarding sequence on which derived views are
// built, and the change notices by which a sequence tells the sequences that
// depend on it what is about to change and what has changed.
//
// Ownership: sequences are reference counted (views, free rows and
// forwarding sequences hold references; the last Release destroys). A
// sequence's dependents are not owned: each unregisters itself when it goes.
// Errors: none are reported; positions and counts are not checked.
// Threads: none; the registry is process-wide and unguarded.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/engine.h"

namespace ravlin {

class Handler;
class ChangeNotice;

// ---------------------------------------------------------------------------
// Property registry

// One per process: a key (type letter then name) and a reference count per
// id. An id whose count is 0 is free but keeps its key, so asking for the
// same key again before the slot is reused gives the same id back.
// Ids are 16-bit: at most kMaxIds keys are held at once.
class PropertyRegistry {
  public:
    static constexpr int kMaxIds = 32768;

    // The registry, created on first use. It is never destroyed, so
    // properties held by objects with static lifetime may be released at
    // any point of process exit.
    static PropertyRegistry& Instance();

    // The id of the key made of `type` and `name` (compared with
    // CompareNoCase), adding it when new; takes one reference. A new key
    // when every id is held raises std::length_error (kLimitMessage).
    int Acquire(char type, std::string_view name);
    // Adds a signed amount to the reference count of an id.
    void AddRefs(int id, int delta);

    const std::string& Key(int id) const { return keys[id]; }
    uint32_t RefCount(int id) const { return counts[id]; }
    int NumIds() const { return static_cast<int>(keys.size()); }

    static constexpr const char* kLimitMessage =
        "too many properties: at most 32768 different property names and types can be in use "
        "at once";

  private:
    PropertyRegistry() = default;

    std::vector<std::string> keys;
    std::vector<uint32_t> counts;
    // Every key (ASCII letters folded to lower case) and its id.
    std::unordered_map<std::string, int> idOfKey;
    // The ids whose count is 0, lowest first.
    std::set<int> freeIds;
};

// ---------------------------------------------------------------------------
// Sequences

// The object behind every view. Concrete sequences answer for their rows and
// their handlers (one per property); the shared logic here reads, writes,
// inserts, removes and compares rows through those answers, and sends change
// notices to dependents around every change.
class Sequence {
  public:
    Sequence() = default;
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;

    // Compares row `index` with `other`, handler by handler in this
    // sequence's order; a property that `other` lacks compares as its
    // default. Properties that only `other` has play no part.
    virtual int Compare(int32_t index, const Row& other);
    // The index that row `index` of this sequence has in `target`, or -1.
    virtual int32_t RemapIndex(int32_t index, const Sequence* target) const;
    virtual int32_t NumRows() const = 0;
    // Inserts `count` copies of `row` before `pos`; properties that `row`
    // has and this sequence lacks are added (defaults in the old rows).
    virtual void InsertRows(int32_t pos, const Row& row, int32_t count);
    virtual void RemoveRows(int32_t pos, int32_t count);
    // Moves row `from` to just before the row that stood at `to`.
    virtual void MoveRow(int32_t from, int32_t to);
    virtual int NumHandlers() const = 0;
    virtual Handler* NthHandler(int i) const = 0;
    // The sequence whose handler list holds handler i.
    virtual Sequence* HandlerOwner(int i) const = 0;
    // Adds a handler for `prop` (taking ownership); returns its index.
    virtual int AddHandler(const Property& prop, Handler* handler) = 0;
    // Reads a value; false (and `out` untouched) when the property is
    // missing. Reading never adds a property.
    virtual bool GetValue(int32_t index, int propId, ValueBuffer& out);
    // A value read as a 32-bit integer (ValueRef::GetInt): the first four
    // bytes of GetValue, zero-padded; 0 when the property is missing.
    // Sequences override it to skip the buffer.
    virtual int32_t GetIntValue(int32_t index, int propId);
    // Writes a value, adding the property when missing; an empty buffer
    // stores the property's default.
    virtual void SetValue(int32_t index, int propId, const ValueBuffer& value);
    // A dependent hears of a change before it happens. It may return a notice
    // of its own for its own dependents (owned by the caller's chain).
    virtual ChangeNotice* PrepareChange(const ChangeNotice& notice);
    // A dependent hears that the change has happened.
    virtual void FinishChange(const ChangeNotice& notice);
    virtual ~Sequence();
    // Records a new row count; values are inserted and removed by callers.
    virtual void SetNumRows(int32_t n) = 0;
    // False for read-only sequences (derived views): every write through
    // the shared operations is then ignored.
    virtual bool AcceptsWrites() const;

    void AddRef() { ++refCount; }
    // Gives a reference back; the last one destroys the sequence, and the
    // last but one calls OneReferenceLeft.
    void Release();
    int32_t RefCount() const { return refCount; }

    int NthPropId(int i) const;
    // The index of the handler for `propId`, or -1; with `create`, a missing
    // property is added (default values in every existing row).
    int FindHandler(int propId, bool create);
    // Copies all values of `src` into row `index`.
    void SetRow(int32_t index, const Row& src);
    // Makes the sequence have n rows.
    void Resize(int32_t n);

    void AddDependent(Sequence* seq);
    // Unregisters `seq`; nothing happens when it is not registered.
    void RemoveDependent(Sequence* seq);
    bool HasDependents() const { return dependents != nullptr; }
    int NumDependents() const;
    Sequence* NthDependent(int i) const { return (*dependents)[i]; }

  protected:
    // Called when a release leaves one reference: a stored table then knows
    // that no view holds its rows any more.
    virtual void OneReferenceLeft();

    // Adds a handler for the property and fills it with the default value
    // for `fillRows` rows (-1: every row of the handler's owner). Returns its
    // index, or -1 when no handler stores the property's type.
    int AddPropertyHandler(int propId, int32_t fillRows);

    int32_t refCount = 0;
    // Created on the first registration, deleted when it becomes empty.
    std::unique_ptr<std::vector<Sequence*>> dependents;
    int cachedHandler = -1;
    int cachedProp = -1;
};

// A sequence that passes everything to the sequence it wraps (holding one
// reference on it and registered among its dependents) and relays change
// notices to its own dependents. Derived views build on it.
class ForwardingSequence : public Sequence {
  public:
    explicit ForwardingSequence(Sequence* base);
    ~ForwardingSequence() override;

    int32_t RemapIndex(int32_t index, const Sequence* target) const override;
    int32_t NumRows() const override;
    int NumHandlers() const override;
    Handler* NthHandler(int i) const override;
    Sequence* HandlerOwner(int i) const override;
    int AddHandler(const Property& prop, Handler* handler) override;
    ChangeNotice* PrepareChange(const ChangeNotice& notice) override;
    void FinishChange(const ChangeNotice& notice) override;
    void SetNumRows(int32_t n) override;

    Sequence* Base() const { return base; }

  protected:
    Sequence* base;
};

// ---------------------------------------------------------------------------
// Change notices

// One pending change of one sequence. The operation that makes the change
// keeps the notice on its stack: a setter records the change and asks the
// dependents to prepare (each may add a notice of its own to `chain`);
// Finish, which destruction also runs, tells the dependents that the change
// is done, depth first. The row and value that a notice points at belong to
// the operation and live as long as the notice.
class ChangeNotice {
  public:
    enum Kind : int16_t {
        kNone = 0,
        kSetRow = 1,
        kInsert = 2,
        kRemove = 3,
        kMove = 4,
        kSetValue = 5,
    };

    explicit ChangeNotice(Sequence* seq) : sequence(seq) {}
    ChangeNotice(const ChangeNotice&) = delete;
    ChangeNotice& operator=(const ChangeNotice&) = delete;
    ~ChangeNotice() { Finish(); }

    void SetRowChange(int32_t index, const Row& row);
    void InsertChange(int32_t pos, const Row& row, int32_t count);
    void RemoveChange(int32_t pos, int32_t count);
    void MoveChange(int32_t from, int32_t to);
    void ValueChange(int32_t index, int propId, const ValueBuffer& value);
    // Tells the dependents that the change has happened, then finishes and
    // frees the notices they made. Runs once; later calls do nothing.
    void Finish();

    // Copies the kind and the fields that the kind uses from `other`.
    void CopyChange(const ChangeNotice& other);
    // Asks the sequence's dependents to prepare for the recorded change.
    void Prepare();

    Sequence* sequence;
    ChangeNotice* chain = nullptr;
    ChangeNotice* next = nullptr;
    int16_t kind = kNone;
    // Insertion or removal position, source row of a move, target of a set.
    int32_t index = 0;
    int propId = -1;
    // Rows inserted or removed; for a move, the destination position.
    int32_t count = 0;
    const Row* row = nullptr;
    const ValueBuffer* value = nullptr;

  private:
    // Frees the notices of the chain without telling anybody.
    void Discard();

    bool finished = false;
};

}  // namespace ravlin
