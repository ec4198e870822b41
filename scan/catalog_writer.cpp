// Writing a scanned catalog safely. See catalog_writer.h.
#include "scan/catalog_writer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "catalog/catalog.h"
#include "engine/file.h"
#include "engine/stream_writer.h"
#include "platform/posix/volume.h"
#include "scan/catalog_stream.h"
#include "scan/scanner.h"
#include "text/path.h"

namespace ravlin {

namespace {

void SyncDirectory(const std::string& directory) {
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        throw FileException::FromErrno(errno, directory, "cannot open the directory to sync it");
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0 && error != EINVAL)
        throw FileException::FromErrno(error, directory, "cannot sync the directory");
}

mode_t NewFileMode(const std::string& existing) {
    struct stat st;
    if (::stat(existing.c_str(), &st) == 0) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X-%04X", value >> 16, value & 0xFFFF);
    return text;
}

}  // namespace

namespace {

// Writes the catalog target through a temporary file beside it: fill
// writes the new file, given its name and its open descriptor, which fill
// takes over (false: give up, nothing replaced); the file is then renamed
// over target and the directory synced. fill syncs the file itself.
bool WriteThroughTemporary(const std::string& directory, const std::string& fileName,
                           const std::function<bool(const std::string&, int)>& fill) {
    const std::string target = JoinPath(directory, fileName);
    // A catalog that is a symbolic link (catalogs kept on another disk) stays
    // a link: the file it points to is the one replaced.
    std::string placeDirectory = directory;
    std::string placeName = fileName;
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(target.c_str(), nullptr)) {
            const std::string path = resolved;
            std::free(resolved);
            const std::size_t slash = path.rfind('/');
            placeDirectory = slash == 0 ? "/" : path.substr(0, slash);
            placeName = path.substr(slash + 1);
        }
    }
    const std::string place = JoinPath(placeDirectory, placeName);
    std::string temp = JoinPath(placeDirectory, "." + placeName + ".new-XXXXXX");
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw FileException::FromErrno(errno, target, "cannot create a temporary file beside it");
    ::fchmod(fd, NewFileMode(place));
    try {
        if (!fill(temp, fd)) {
            ::unlink(temp.c_str());
            return false;
        }
        if (::rename(temp.c_str(), place.c_str()) != 0)
            throw FileException::FromErrno(errno, target, "cannot put the new catalog in place");
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    SyncDirectory(placeDirectory);
    return true;
}

}  // namespace

void ReplaceCatalog(const std::string& fileName, const View& dirs, const View& info,
                    const std::string& directory) {
    WriteThroughTemporary(directory, fileName, [&](const std::string& temp, int fd) {
        ::close(fd);
        Storage storage(temp.c_str(), 1);
        storage.SetAs("dirs", dirs);
        storage.SetAs("info", info);
        storage.Commit();  // syncs the file
        return true;
    });
}

bool ScanToCatalog(const std::string& fileName, const std::string& root, ScanProgress* progress,
                   const ScanOptions& options, View* info, const std::string& directory,
                   const std::function<void()>& beforeSaving) {
    return WriteThroughTemporary(directory, fileName, [&](const std::string& temp, int fd) {
        File file(fd, temp);
        StreamWriter writer(file);
        CatalogStreamSink sink(writer);
        if (!ScanTreeInto(root, progress, options, sink)) return false;
        if (beforeSaving) beforeSaving();
        *info = ReadVolumeInfo(root);
        sink.Finish(*info);  // syncs the file
        return true;
    });
}

std::optional<std::string> CheckReplacement(const std::string& root,
                                            const std::string& existingFile,
                                            const std::string& directory) {
    struct stat st;
    if (root.empty() || root[0] != '/')
        return "the root '" + root + "' is not an absolute path of this system";
    if (::stat(root.c_str(), &st) != 0)
        return "the root " + root + " cannot be reached (" + std::strerror(errno) + ")";
    if (!S_ISDIR(st.st_mode)) return "the root " + root + " is not a directory";
    if (existingFile.empty()) return std::nullopt;

    CatalogViews old;
    try {
        old = ReadCatalogViews(JoinPath(directory, existingFile));
    } catch (const FileException&) {
        return std::nullopt;  // a damaged catalog has nothing to keep
    }
    if (old.dirs.GetSize() == 0 || Props().name(old.dirs[0]).GetString() != root)
        return std::nullopt;  // a new root: the user asked for a change
    const VolumeInfo volume = QueryVolume(root);
    if (CoversWholeVolume(old.dirs, old.info) && !volume.isMountPoint)
        return root + " is no longer a mount point (is the medium inserted?)";
    static const IntProperty i("i");
    const uint32_t recorded =
        old.info.GetSize() > 5 ? static_cast<uint32_t>(i(old.info[5]).GetInt()) : 0;
    if (recorded != 0 && volume.serialNumber != 0 && recorded != volume.serialNumber)
        return root + " holds another volume (serial " + Hex32(volume.serialNumber) +
               ", the catalog recorded " + Hex32(recorded) + ")";
    return std::nullopt;
}

}  // namespace ravlin
