// Find's view of the window, for the command line. See console_find_host.h.
#include "cli/console_find_host.h"

#include <algorithm>

#include "cli/command_line.h"

namespace ravlin::cli {

ConsoleFindHost::ConsoleFindHost(std::vector<std::string> catalogs) {
    SetCatalogs(std::move(catalogs));
}

bool ConsoleFindHost::Start(int32_t catalog) {
    if (catalog < 0 || catalog >= CatalogCount()) return false;
    CatalogViews views;
    // A failed read becomes a report and a false return, so the exception never reaches the
    // caller.
    try {
        views = ReadCatalogViews(CatalogItem(catalog));
    } catch (const std::exception& error) {
        CatalogUnreadable(CatalogItem(catalog), error.what());
        return false;
    }
    // Both failure returns come before StandAt, so a failed Start does not move the position here.
    if (views.dirs.GetSize() == 0) return false;
    StandAt(catalog, views.dirs);
    return true;
}

void ConsoleFindHost::CatalogUnreadable(const std::string& fileName, const std::string& reason) {
    // The list keeps each name once, so a catalog met repeatedly while stepping warns only the
    // first time.
    if (std::find(reported_.begin(), reported_.end(), fileName) != reported_.end()) return;
    reported_.push_back(fileName);
    WarnSkipped(fileName, reason);
}

}  // namespace ravlin::cli
