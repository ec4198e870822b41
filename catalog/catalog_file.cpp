// Reading catalog files through the engine's Storage: the views of a
// catalog, catalog stamps and the title of an open catalog.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "catalog/catalog.h"
#include "catalog/display_format.h"
#include "platform/posix/dos_date.h"
#include "platform/posix/names.h"
#include "text/ascii.h"
#include "text/path.h"

namespace ravlin {

namespace {

// Whether a storage's structure text ("dirs[...],info[...]") has a
// top-level view of that name (compared ignoring letter case, as view
// names are).
bool HasTopLevelView(std::string_view description, std::string_view name) {
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= description.size(); ++i) {
        const char c = i < description.size() ? description[i] : ',';
        if (c == '[' || c == '{') {
            if (depth++ == 0 && EqualsNoCase(description.substr(start, i - start), name))
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (c == ',' && depth == 0) {
            start = i + 1;
        }
    }
    return false;
}

// Why a file without "dirs" is no catalog: empty, without the mark of the
// engine's files, or an engine file of something else.
std::string WhyNotACatalog(const std::string& path) {
    char header[8] = {};
    ssize_t got = -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        got = ::pread(fd, header, sizeof header, 0);
        ::close(fd);
    }
    if (got == 0) return "the file is empty";
    const bool marked = got >= 2 && ((header[0] == 'J' && header[1] == 'L') ||
                                     (header[0] == 'L' && header[1] == 'J'));
    if (!marked) return "not a catalog file (it does not begin with the mark JL or LJ)";
    if (got < static_cast<ssize_t>(sizeof header))
        return "the file ends inside its 8-byte header (" + std::to_string(got) + " bytes)";
    return "the catalog holds no directory list (\"dirs\")";
}

}  // namespace

CatalogViews ReadCatalogViews(const std::string& path) {
    CatalogViews views;
    views.storage = std::make_shared<Storage>(path.c_str(), 0);
    // A file the engine does not recognise opens as a storage without
    // views; as a catalog it would read as an empty one and hide the fault.
    if (!HasTopLevelView(views.storage->Description(), "dirs"))
        throw FileException(FileException::Cause::damaged, -1, path, WhyNotACatalog(path));
    views.dirs = views.storage->ViewRef("dirs").GetView();
    views.info = views.storage->ViewRef("info").GetView();
    return views;
}

bool ReadCatalogFileStamp(std::string& name, uint16_t* fileDate, uint16_t* fileTime,
                          const std::string& directory, std::string* fileName) {
    const std::optional<std::string> file = FindCatalogFile(name, directory);
    if (!file) return false;
    struct stat st;
    if (::stat(JoinPath(directory, *file).c_str(), &st) != 0) return false;
    const DosDateTime stamp = FileTimeToDosDate(st.st_mtim.tv_sec);
    *fileDate = stamp.date;
    *fileTime = stamp.time;
    name = CatalogBaseName(*file);
    if (fileName != nullptr) *fileName = *file;
    return true;
}

std::string StampCatalog(std::string& name, CatalogStamp* stamp, const std::string& directory) {
    uint16_t fileDate;
    uint16_t fileTime;
    std::string file;
    if (!ReadCatalogFileStamp(name, &fileDate, &fileTime, directory, &file)) return std::string();
    if (stamp != nullptr) {
        // A stamp of 0 is what a new row holds, and also what a file dated
        // before 1980 or after 2107 gets: it never counts as current.
        const bool known = fileDate != 0 || fileTime != 0;
        if (known && stamp->fileDate == fileDate && stamp->fileTime == fileTime)
            return std::string();
        *stamp = CatalogStamp{fileDate, fileTime, 0, 0};
        const CatalogViews views = ReadCatalogViews(JoinPath(directory, file));
        const VolumeKilobytes k = ComputeVolumeKilobytes(views.info, views.dirs);
        constexpr uint64_t kMax = UINT32_MAX;
        stamp->freeKilobytes = static_cast<uint32_t>(std::min(k.freeKilobytes, kMax));
        stamp->sizeKilobytes = static_cast<uint32_t>(std::min(k.sizeKilobytes, kMax));
    }
    return FormatDate(fileDate) + "  " + FormatTime(fileTime);
}

OpenCatalog::OpenCatalog(const std::string& fileName, const std::string& directory)
    : OpenCatalog(fileName, ReadCatalogViews(JoinPath(directory, fileName)), directory) {}

std::string OpenCatalog::Title() const {
    std::string name = CatalogBaseName(fileName_);
    StampCatalog(name, nullptr, directory_);
    std::string title = "Ravlin - " + DecodeName(name);
    if (dirs_.GetSize() > 0) {
        const std::string root = Props().name(dirs_[0]).GetString();
        if (!root.empty()) title.append(" - ").append(DecodeName(root));
    }
    if (!titleLabel_.empty()) title.append(" ").append(DecodeName(titleLabel_));
    return title;
}

}  // namespace ravlin
