// Writing a scanned catalog safely. See catalog_writer.h.
#include "scan/catalog_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "catalog/catalog.h"
#include "engine/file.h"
#include "engine/stream_writer.h"
#include "platform/posix/file_replacement.h"
#include "platform/posix/volume.h"
#include "scan/catalog_stream.h"
#include "scan/ncdu_import.h"
#include "scan/scanner.h"
#include "text/path.h"

namespace ravlin {

namespace {

std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X-%04X", value >> 16, value & 0xFFFF);
    return text;
}

// Writes the catalog directory/fileName through a safe replacement: fill
// writes the new file, given its name and a descriptor of it that fill
// takes over (false: give up, nothing replaced), and syncs it; the
// replacement then puts it in place. Errors name the catalog, never the
// temporary file.
bool WriteThroughTemporary(const std::string& directory, const std::string& fileName,
                           const std::function<bool(const std::string&, int)>& fill,
                           bool mayReplace = true) {
    const std::string target = JoinPath(directory, fileName);
    // Refused before the replacement opens it: opening a named pipe that
    // nobody reads waits for ever.
    const auto refuse = [&target] {
        return FileException(FileException::Cause::accessDenied, 0, target,
                             "it is a device or a named pipe, not a catalog file");
    };
    if (ResolveWriteTarget(target).kind == WriteTarget::Kind::inPlace) throw refuse();
    FileReplacement replacement(target);
    if (replacement.WritesInPlace()) throw refuse();
    try {
        // The writer's descriptor shares the replacement's open file
        // description, so the replacement's lock stays on it.
        const int descriptor = ::fcntl(replacement.Descriptor(), F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0) throw FileException::FromErrno(errno, target);
        if (!fill(replacement.TemporaryPath(), descriptor)) return false;
        replacement.Commit(mayReplace);
    } catch (const FileException& error) {
        if (error.fileName() != replacement.TemporaryPath()) throw;
        throw FileException(error.cause(), error.osError(), target, error.detail());
    }
    return true;
}

}  // namespace

void ReplaceCatalog(const std::string& fileName, const View& dirs, const View& info,
                    const std::string& directory) {
    WriteThroughTemporary(directory, fileName, [&](const std::string& temp, int fd) {
        Storage storage(fd, temp.c_str(), Storage::kReadWrite);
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
        sink.Finish(*info);  // the replacement syncs the file, once
        return true;
    });
}

View EmptyVolumeInfo() {
    static const IntProperty i("i");
    static const StringProperty s("s");
    View info;
    info.SetSize(8);
    for (int32_t row = 0; row < 8; ++row) {
        i(info[row]).SetInt(0);
        s(info[row]).SetString("");
    }
    return info;
}

bool ImportNcduToCatalog(const std::string& fileName, ByteSource& source, ScanProgress* progress,
                         ScanCounts* counts, View* info, const std::string& directory,
                         bool mayReplace) {
    const auto fill = [&](const std::string& temp, int fd) {
        File file(fd, temp);
        StreamWriter writer(file);
        CatalogStreamSink sink(writer);
        NcduCatalogBuilder builder(sink, progress);
        try {
            ReadNcduExport(source, builder);
        } catch (const ImportStopped&) {
            return false;
        }
        if (counts != nullptr) *counts = builder.Counts();
        *info = EmptyVolumeInfo();
        builder.Finish(*info);  // the replacement syncs the file, once
        return true;
    };
    return WriteThroughTemporary(directory, fileName, fill, mayReplace);
}

CatalogRecord RecordOf(const View& dirs, const View& info) {
    static const IntProperty i("i");
    CatalogRecord record;
    if (dirs.GetSize() > 0) record.root = Props().name(dirs[0]).GetString();
    record.wholeVolume = CoversWholeVolume(dirs, info);
    record.serial = info.GetSize() > 5 ? static_cast<uint32_t>(i(info[5]).GetInt()) : 0;
    return record;
}

std::optional<CatalogRecord> ReadCatalogRecord(const std::string& path) {
    try {
        const CatalogViews views = ReadCatalogViews(path);
        return RecordOf(views.dirs, views.info);
    } catch (const FileException&) {
        return std::nullopt;
    }
}

std::optional<std::string> CheckReplacement(const std::string& root,
                                            const std::string& existingFile,
                                            const std::string& directory) {
    if (auto refused = CheckReplacement(root, nullptr)) return refused;
    if (existingFile.empty()) return std::nullopt;
    const std::optional<CatalogRecord> record =
        ReadCatalogRecord(JoinPath(directory, existingFile));
    return record ? CheckReplacement(root, &*record) : std::nullopt;
}

std::optional<std::string> CheckReplacement(const std::string& root,
                                            const CatalogRecord* existing) {
    struct stat st;
    if (root.empty()) return std::string("no root was given");
    if (::stat(root.c_str(), &st) != 0) {
        // A root from a catalog written on Windows (C:\ or \\server) names
        // nothing here; any other text is a path that is not there.
        if ((root.size() >= 2 && root[1] == ':') || root[0] == '\\')
            return "the root '" + root + "' is not an absolute path of this system";
        return "the root " + root + " cannot be reached (" + std::strerror(errno) + ")";
    }
    if (!S_ISDIR(st.st_mode)) return "the root " + root + " is not a directory";
    if (root[0] != '/') return "the root '" + root + "' is not an absolute path of this system";
    if (existing == nullptr || existing->root != root)
        return std::nullopt;  // a new root: the user asked for a change
    const VolumeInfo volume = QueryVolume(root);
    if (existing->wholeVolume && !volume.isMountPoint)
        return root + " is no longer a mount point (is the medium inserted?)";
    const uint32_t recorded = existing->serial;
    if (recorded != 0 && volume.serialNumber != 0 && recorded != volume.serialNumber)
        return root + " holds another volume (serial " + Hex32(volume.serialNumber) +
               ", the catalog recorded " + Hex32(recorded) + ")";
    return std::nullopt;
}

}  // namespace ravlin
