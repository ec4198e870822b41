// Path joining and splitting (see path.h).
#include "text/path.h"

namespace ravlin {

std::string JoinPath(std::string_view directory, std::string_view name) {
    std::string path;
    if (directory.empty() || directory == ".") return path.assign(name);
    path.reserve(directory.size() + 1 + name.size());
    path.assign(directory);
    // back() needs a non-empty string, which the early return for an empty directory ensures.
    if (path.back() != '/') path += '/';
    path.append(name);
    return path;
}

PathParts SplitPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {".", std::string(path)};
    // Just the slash at the cut is dropped, so "a//b" gives "a/" and "b".
    return {std::string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash)),
            std::string(path.substr(slash + 1))};
}

}  // namespace ravlin
