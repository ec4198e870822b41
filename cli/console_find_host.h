// The main window's part in Find, played without a window: the catalog
// list of the current directory and the position Find moves, in the
// window's display order (name, ascending). The command line steps through
// hits with FindNext and FindPrev on it exactly as the window does; a
// catalog that cannot be read is told once on standard error.
// Single-threaded.
#pragma once

#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "scan/find.h"

namespace ravlin::cli {

class ConsoleFindHost : public FindHost {
  public:
    // catalogs: the catalog list (file names with ".rvc").
    explicit ConsoleFindHost(std::vector<std::string> catalogs);

    // Selects catalog index, opens it and shows its root, as selecting a
    // catalog in the window does. False when it cannot be opened or has no
    // directories.
    bool Start(int32_t catalog);

    void CatalogUnreadable(const std::string& fileName, const std::string& reason) override;
    // Whether a catalog could not be read (and was named on standard error).
    bool AnySkipped() const { return !reported_.empty(); }

  private:
    std::vector<std::string> reported_;
};

}  // namespace ravlin::cli
