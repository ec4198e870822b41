// Reading catalog files through the engine's Storage: the views of a
// catalog, catalog stamps and the title of an open catalog.
#include <sys/stat.h>

#include <algorithm>

#include "catalog/catalog.h"
#include "catalog/display_format.h"
#include "platform/posix/dos_date.h"
#include "platform/posix/names.h"
#include "text/path.h"

namespace ravlin {

CatalogViews ReadCatalogViews(const std::string& path) {
    CatalogViews views;
    views.storage = std::make_shared<Storage>(path.c_str(), 0);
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
        if (stamp->fileDate == fileDate && stamp->fileTime == fileTime) return std::string();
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
