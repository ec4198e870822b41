// Shared helpers of the commands. See catalog_access.h.
#include "cli/catalog_access.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/command_line.h"

namespace ravlin::cli {

std::string ExistingCatalogFile(const std::string& name) {
    if (const auto file = FindCatalogFile(name)) return *file;
    throw CommandError("no catalog named '" + Shown(name) + "' here (see ravlin list)");
}

int32_t ResolveDirectory(const OpenCatalog& catalog, const std::string& path) {
    const View& dirs = catalog.Dirs();
    if (dirs.GetSize() == 0) throw CommandError(Shown(catalog.FileName()) + " has no directories");
    const std::string root = Props().name(dirs[0]).GetString();
    const bool backslash = root.empty() || root[0] != '/';
    std::string rest = path;
    // A full path that starts with the root, spelt exactly or, like the
    // components below it, in another letter case ("c:\windows").
    if (!root.empty() && rest.size() >= root.size() &&
        (rest.compare(0, root.size(), root) == 0 ||
         CompareNoCase(std::string_view(rest).substr(0, root.size()), root) == 0) &&
        (rest.size() == root.size() || rest[root.size()] == '/' || rest[root.size()] == '\\' ||
         root.back() == '/'))
        rest.erase(0, root.size());
    int32_t d = 0;
    std::size_t pos = 0;
    while (pos <= rest.size()) {
        std::size_t end = rest.find_first_of(backslash ? "/\\" : "/", pos);
        if (end == std::string::npos) end = rest.size();
        const std::string component = rest.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty() || component == ".") continue;
        int32_t found = -1;
        for (int32_t child : catalog.ChildDirectories(d)) {
            const std::string name = Props().name(dirs[child]).GetString();
            if (name == component) {
                found = child;
                break;
            }
            if (found < 0 && CompareNoCase(name, component) == 0) found = child;
        }
        if (found < 0)
            throw CommandError("no directory '" + Shown(path) + "' in " +
                               Shown(catalog.FileName()));
        d = found;
    }
    return d;
}

IndexSession::IndexSession() : index_(std::make_unique<CatalogIndex>(".")) {
    if (!index_->Notice().empty()) Warn(index_->Notice());
}

void IndexSession::Commit() {
    if (index_->InMemory()) return;
    std::string why;
    if (!index_->Commit(&why))
        Warn(std::string("the catalog index ") + kIndexFileName + " was not updated: " + why);
}

namespace {

// Writes straight into something that is not a regular file (a device such
// as /dev/stdout, a named pipe): there is nothing there to replace, and a
// rename would put a regular file in its place.
void WriteInPlace(const std::string& shownName, const std::string& path,
                  const std::function<bool(std::FILE*)>& write) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr)
        throw CommandError("cannot write " + shownName + ": " + std::strerror(errno));
    bool ok = write(out);
    int error = errno;
    if (ok && std::fflush(out) != 0) {
        ok = false;
        error = errno;
    }
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) throw CommandError("cannot write " + shownName + ": " + std::strerror(error));
}

}  // namespace

void WriteFileReplacing(const std::string& shownTarget,
                        const std::function<bool(std::FILE*)>& write) {
    // A symbolic link stays a link: the file it points to is replaced.
    std::string target = shownTarget;
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(target.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode))
            throw CommandError("cannot write " + shownTarget + ": " + std::strerror(EISDIR));
        WriteInPlace(shownTarget, target, write);
        return;
    }
    const std::size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp =
        (slash == std::string::npos ? std::string() : directory) + "." + base + ".new-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) throw CommandError("cannot write " + shownTarget + ": " + std::strerror(errno));
    mode_t mode;
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    std::FILE* out = ::fdopen(fd, "w");
    if (out == nullptr) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw CommandError("cannot write " + shownTarget + ": " + std::strerror(errno));
    }
    bool ok = write(out);
    int error = errno;
    if (ok && (std::fflush(out) != 0 || ::fsync(fd) != 0)) {
        ok = false;
        error = errno;
    }
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        throw CommandError("cannot write " + shownTarget + ": " + std::strerror(error));
    }
}

}  // namespace ravlin::cli
