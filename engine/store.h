// Internal pieces of the storage object (Storage itself is declared in
// engine/engine.h): how an application's view description is merged into a
// file's list of top-level views.
#pragma once

#include <string>

namespace ravlin {

class Field;

// The user list of a root structure: the text between "[_[_]," and the
// closing "]", empty for [_[_]].
std::string UserListOf(const Field* rootField);

// The user list after defining (a list description) or removing (a plain
// name) one top-level view; names compare without regard to letter case.
std::string MergeDescription(const Field* rootField, const std::string& description,
                             std::string* name);

}  // namespace ravlin
