// Find's view of the window, for the command line. See console_find_host.h.
#include "cli/console_find_host.h"

#include <algorithm>

#include "cli/command_line.h"

namespace ravlin::cli {

ConsoleFindHost::ConsoleFindHost(std::vector<std::string> catalogs)
    : catalogs_(std::move(catalogs)) {}

bool ConsoleFindHost::Start(int32_t catalog) {
    if (catalog < 0 || catalog >= CatalogCount()) return false;
    selected_ = catalog;
    OpenCatalog(catalogs_[catalog]);
    if (openName_.empty() || views_.dirs.GetSize() == 0) return false;
    ShowTreeAt(0);
    ShowFilesOf(0);
    return true;
}

void ConsoleFindHost::OpenCatalog(const std::string& fileName) {
    if (fileName == openName_) return;
    openName_.clear();
    views_ = CatalogViews();
    currentDir_ = filesDir_ = -1;
    displayed_ = View();
    selectedFile_ = -1;
    try {
        views_ = ReadCatalogViews(fileName);
        openName_ = fileName;
    } catch (const std::exception& error) {
        CatalogUnreadable(fileName, error.what());
    }
}

void ConsoleFindHost::ShowFilesOf(int32_t dir) {
    if (dir != filesDir_) {
        filesDir_ = dir;
        displayed_ = dir < 0 ? View()
                             : FilesInDisplayOrder(Props().files(views_.dirs[dir]).GetView(),
                                                   SortKey::Name, false);
    }
    selectedFile_ = -1;
}

void ConsoleFindHost::CatalogUnreadable(const std::string& fileName, const std::string& reason) {
    if (std::find(reported_.begin(), reported_.end(), fileName) != reported_.end()) return;
    reported_.push_back(fileName);
    Warn(Shown(fileName) + " skipped: " + reason);
}

}  // namespace ravlin::cli
