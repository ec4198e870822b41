/*
 * Ties a data file to its views: a storage opens a file strategy, loads a Persist on top of it and
 * reaches views by name through row 0 of the root table. The structure is edited as text:
 * UserListOf cuts the user's fields out of the root description, MergeDescription replaces, adds
 * or drops one of them, and Restructure applies a list that differs from the current one. GetAs
 * runs these steps before it returns a view, and SetAs builds on GetAs.
 */
#include "engine/store.h"

#include "engine/engine.h"
#include "engine/field.h"
#include "engine/file.h"
#include "engine/persist.h"
#include "engine/read_ahead.h"
#include "engine/stored_table.h"
#include "engine/table.h"

namespace ravlin {

std::string UserListOf(const Field* rootField) {
    std::string text = rootField->Describe();
    if (text.size() <= 7 || text == "[_[_]]") return {};
    // Skips the 6 characters of "[_[_]," and leaves off the closing bracket: "[_[_],abc]" has 10
    // characters, so 3 are taken from offset 6, giving "abc".
    return text.substr(6, text.size() - 7);
}

std::string MergeDescription(const Field* rootField, const std::string& description,
                             std::string* name) {
    const char* cursor = description.c_str();
    Field wanted(cursor, nullptr);
    *name = wanted.Name();
    // Appended rather than built with "," + text: GCC 12 warns falsely
    // (-Wrestrict) on that form at -O3.
    std::string replacement = ",";
    replacement += wanted.Describe();
    std::string list;
    for (int i = 2; i < rootField->NumChildren(); ++i) {
        const Field* existing = rootField->Child(i);
        if (CompareNoCase(existing->Name(), *name) == 0) {
            // A list takes the place of the first entry with its name; clearing the text makes
            // further matches vanish and the append after the loop add nothing. A wanted field
            // that is not a list writes nothing, so the entry is dropped.
            if (wanted.IsList()) {
                list += replacement;
                replacement.clear();
            }
        } else {
            list += ',';
            list += existing->Describe();
        }
    }
    if (wanted.IsList()) list += replacement;
    if (!list.empty()) list.erase(0, 1);
    return list;
}

Storage::Storage(const char* fileName, int mode)
    : Storage(std::make_unique<ReadAheadStrategy>(), fileName, mode) {}

Storage::Storage(std::unique_ptr<FileStrategy> fileStrategy, const char* fileName, int mode)
    : strategy(std::move(fileStrategy)), writable(mode == kReadWrite) {
    strategy->Open(fileName, writable);
    persist = std::make_unique<Persist>(strategy.get());
    persist->Load();
}

Storage::Storage(int descriptor, const char* fileName, int mode)
    : strategy(std::make_unique<ReadAheadStrategy>()), writable(mode == kReadWrite) {
    strategy->OpenDescriptor(descriptor, fileName);
    persist = std::make_unique<Persist>(strategy.get());
    persist->Load();
}

Storage::~Storage() {
    // The tables hold columns that read through the strategy: they go first.
    persist.reset();
    strategy.reset();
}

std::string Storage::Description() const {
    return UserListOf(persist->Root()->Structure());
}

void Storage::Restructure(const std::string& userList) {
    if (userList == Description()) return;
    std::string text = userList.empty() ? "[_[_]]" : "[_[_]," + userList + "]";
    const char* cursor = text.c_str();
    auto field = std::make_unique<Field>(cursor, nullptr);
    persist->Root()->Restructure(field.release());
}

View Storage::GetAs(const char* description) {
    std::string name;
    std::string list = MergeDescription(persist->Root()->Structure(), description, &name);
    Restructure(list);
    return ViewRef(name.c_str()).GetView();
}

View Storage::SetAs(const char* name, const View& view) {
    std::string description = std::string(name) + view.Description();
    // Called for its restructuring alone: the root needs a field with the view's structure before
    // the view is stored in it.
    GetAs(description.c_str());
    ViewRef(name).SetView(view);
    return ViewRef(name).GetView();
}

ValueRef Storage::ViewRef(const char* name) {
    ViewProperty property(name);
    return property(RootRow());
}

Row Storage::RootRow() {
    return Row(persist->Root()->GetSequence(), 0);
}

int Storage::Commit() {
    if (!writable) {
        throw FileException(FileException::Cause::accessDenied, -1, strategy->FileName(),
                            "the file was opened read-only");
    }
    return persist->Commit();
}

}  // namespace ravlin
