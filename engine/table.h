// TableSequence: a sequence that stores its values itself, through one
// handler per property. A table that lives only in memory holds memory
// handlers (CreateHandler); a table that presents the rows of a stored table
// of a file holds that table's formats and is linked to it through `stored`.
//
// Ownership: the table owns its handlers and keeps one registry reference on
// the property of each. It does not own the stored table; the stored table
// holds a reference on the sequence and cuts the link (DetachStored) when it
// goes while a view still holds the sequence.
// Errors: none are reported. Threads: none.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/sequence.h"

namespace ravlin {

class StoredTable;

class TableSequence : public Sequence {
  public:
    // `stored` is null for a table in memory; a stored table passes itself,
    // and then hears of every change of the row count through its
    // RecordRowCount(int n).
    explicit TableSequence(StoredTable* stored = nullptr);
    ~TableSequence() override;

    int32_t NumRows() const override { return numRows; }
    int NumHandlers() const override { return static_cast<int>(handlers.size()); }
    Handler* NthHandler(int i) const override { return handlers[i]; }
    Sequence* HandlerOwner(int i) const override;
    // Takes a registry reference on the property, appends the handler and
    // calls its Define with this table, the new index and the property.
    int AddHandler(const Property& prop, Handler* handler) override;
    void SetNumRows(int32_t n) override;
    bool GetValue(int32_t index, int propId, ValueBuffer& out) override;
    int32_t GetIntValue(int32_t index, int propId) override;

    // The index of the handler for `propId` (the last one added, as
    // FindHandler finds it), or -1.
    int HandlerFor(int propId) const {
        int n = static_cast<int>(handlers.size());
        if (n <= kListedHandlers) {
            for (int i = n - 1; i >= 0; --i) {
                if (listedProps[i] == propId) return i;
            }
            return -1;
        }
        std::size_t at = static_cast<std::size_t>(propId);
        return at < handlerOf.size() ? handlerOf[at] : -1;
    }

    // Makes room for n handlers in all.
    void ReserveHandlers(int n) { handlers.reserve(static_cast<std::size_t>(n)); }

    // Destroys every handler and gives back its property reference.
    void ClearHandlers();
    // Puts `handler` at index i (Define is called with the old handler's
    // property) and returns the old handler, which the caller disposes of.
    Handler* ReplaceHandler(int i, Handler* handler);
    // Cuts the link to the stored table.
    void DetachStored() { stored = nullptr; }
    StoredTable* Stored() const { return stored; }

  protected:
    void OneReferenceLeft() override;
    void MapHandler(int propId, int index);

    int32_t numRows = 0;
    StoredTable* stored;
    std::vector<Handler*> handlers;
    // The property ids of the first handlers, searched in place: most
    // tables have few properties. Beyond that, `handlerOf` is indexed by
    // property id and gives the handler index, or -1.
    static constexpr int kListedHandlers = 8;
    int16_t listedProps[kListedHandlers] = {};
    std::vector<int16_t> handlerOf;
};

}  // namespace ravlin
