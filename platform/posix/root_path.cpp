// Scan-root normalisation (see root_path.h).
#include "platform/posix/root_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "text/path.h"

namespace ravlin {

// An empty user means the running one, for whom a non-empty HOME goes before the password
// database. Returns an empty string when no home is found.
std::string HomeOf(const std::string& user) {
    if (user.empty()) {
        if (const char* home = std::getenv("HOME"); home && *home) return home;
    }
    // The strings that entry points to lie in this buffer, so pw_dir must be copied into the
    // returned string before the function ends.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    const int error = user.empty()
                          ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                          : getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    // An unknown user is not an error to these calls: they return 0 and leave found null.
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return {};
    return found->pw_dir;
}

std::string CurrentDirectory() {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        // Only a buffer that is too small is worth another try; any other failure gives an empty
        // string.
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// Works on the text alone: "/a/./b//../c" becomes "/a/c". Symbolic links are not consulted, so
// ".." after a link drops the link's name rather than going to the parent of its target.
std::string LexicallyNormalPath(std::string_view absolutePath) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos <= absolutePath.size()) {
        std::size_t end = absolutePath.find('/', pos);
        if (end == std::string_view::npos) end = absolutePath.size();
        const std::string_view part = absolutePath.substr(pos, end - pos);
        if (part == "..") {
            // At the root there is nothing to drop, so "/.." stays "/".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    if (parts.empty()) return "/";
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    return out;
}

std::string NormaliseRoot(const std::string& typed) {
    if (typed.empty()) return typed;
    std::string path = typed;
    if (path.front() == '~') {
        const std::size_t slash = path.find('/');
        // For "~user/x" the slash is at 5, so 4 characters are taken; "~" and "~/x" give an empty
        // name.
        const std::string user =
            path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        const std::string home = HomeOf(user);
        if (home.empty()) return typed;
        path = home + (slash == std::string::npos ? std::string() : path.substr(slash));
    }
    // Tested after the tilde is expanded, since HOME may itself hold a relative path.
    if (path.front() != '/') {
        const std::string current = CurrentDirectory();
        if (current.empty()) return typed;
        path = JoinPath(current, path);
    }
    path = LexicallyNormalPath(path);
    struct stat status {};
    // stat follows links, so a link to a directory passes. Anything else comes back exactly as
    // typed.
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return typed;
    return path;
}

}  // namespace ravlin
