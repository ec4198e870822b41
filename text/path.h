// Joining and splitting file paths, as text: nothing here touches the file
// system, resolves links or folds "..". Pure functions; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace ravlin {

// directory + "/" + name; "." or an empty directory gives the name alone,
// and a directory that ends in "/" gets no second one.
std::string JoinPath(std::string_view directory, std::string_view name);

// A path cut at its last "/": the directory ("." when there is no "/", "/"
// when the only "/" is the first character) and the name after it.
struct PathParts {
    std::string directory;
    std::string name;
};
PathParts SplitPath(std::string_view path);

}  // namespace ravlin
