// TableSequence: rows stored through one handler per property.
#include "engine/table.h"

#include "engine/handler.h"
#include "engine/stored_table.h"

namespace ravlin {

TableSequence::TableSequence(StoredTable* storedTable) : stored(storedTable) {}

TableSequence::~TableSequence() {
    ClearHandlers();
}

void TableSequence::OneReferenceLeft() {
    // The one left is the stored table's own.
    if (stored != nullptr) stored->NoLongerInUse();
}

Sequence* TableSequence::HandlerOwner(int) const {
    return const_cast<TableSequence*>(this);
}

// A property added twice resolves to the later handler: the list is searched from its end, and a
// map entry is overwritten.
int TableSequence::AddHandler(const Property& prop, Handler* handler) {
    PropertyRegistry::Instance().AddRefs(prop.Id(), 1);
    int index = static_cast<int>(handlers.size());
    handlers.push_back(handler);
    if (index < kListedHandlers) {
        listedProps[index] = static_cast<int16_t>(prop.Id());
    } else {
        if (handlerOf.empty()) {
            // The ninth handler switches lookup from the list to the map, so the first eight are
            // copied over, in index order to let later duplicates win.
            for (int i = 0; i < kListedHandlers; ++i) MapHandler(listedProps[i], i);
        }
        MapHandler(prop.Id(), index);
    }
    handler->Define(this, index, prop);
    return index;
}

void TableSequence::MapHandler(int propId, int index) {
    std::size_t at = static_cast<std::size_t>(propId);
    // Ids without a handler read -1: mapping id 5 first makes six slots, with 0 to 4 holding -1.
    if (at >= handlerOf.size()) handlerOf.resize(at + 1, -1);
    handlerOf[at] = static_cast<int16_t>(index);
}

bool TableSequence::GetValue(int32_t index, int propId, ValueBuffer& out) {
    int h = HandlerFor(propId);
    if (h < 0) return false;
    handlers[static_cast<std::size_t>(h)]->GetBytes(index, out);
    return true;
}

int32_t TableSequence::GetIntValue(int32_t index, int propId) {
    int h = HandlerFor(propId);
    // The 0 for a missing property looks the same as a stored 0; GetValue tells the two apart.
    if (h < 0) return 0;
    return handlers[static_cast<std::size_t>(h)]->GetInt(index);
}

void TableSequence::SetNumRows(int32_t n) {
    numRows = n;
    // A stored table keeps the row count in its parent's row.
    if (stored != nullptr) stored->RecordRowCount(n);
}

void TableSequence::ClearHandlers() {
    PropertyRegistry& registry = PropertyRegistry::Instance();
    std::vector<Handler*> old;
    // The table is emptied before any handler is deleted, so that it never lists a deleted one.
    old.swap(handlers);
    handlerOf.clear();
    cachedProp = -1;
    cachedHandler = -1;
    for (Handler* handler : old) {
        int propId = handler->PropId();
        delete handler;
        if (propId >= 0) registry.AddRefs(propId, -1);
    }
}

// The property stays the same, so the lookup entries and the registry reference carry over to the
// new handler.
Handler* TableSequence::ReplaceHandler(int i, Handler* handler) {
    Handler* old = handlers[i];
    handlers[i] = handler;
    handler->Define(this, i, Property(old->PropId()));
    return old;
}

}  // namespace ravlin
