// The main window's part in Find, played without a window: the catalog
// list of the current directory, the open catalog, the directory and file
// shown and the selected file, in the window's display order (name,
// ascending). The command line steps through hits with FindNext and
// FindPrev on it exactly as the window does. Single-threaded.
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

    // The row of the selected file in the displayed view (-1: a directory hit).
    const View& Displayed() const { return displayed_; }
    const View& Dirs() const { return views_.dirs; }

    int32_t CatalogCount() override { return static_cast<int32_t>(catalogs_.size()); }
    std::string CatalogItem(int32_t index) override { return catalogs_[index]; }
    int32_t SelectedCatalog() override { return selected_; }
    void SelectCatalog(int32_t index) override { selected_ = index; }
    int32_t CurrentDir() override { return currentDir_; }
    int32_t FilesDir() override { return filesDir_; }
    View DisplayedFiles() override { return displayed_; }
    int32_t SelectedFile() override { return selectedFile_; }
    void SelectFile(int32_t row) override { selectedFile_ = row; }
    SortKey SortProperty() override { return SortKey::Name; }
    bool SortReversed() override { return false; }
    std::string OpenCatalogName() override { return openName_; }
    View OpenCatalogDirs() override { return views_.dirs; }
    void OpenCatalog(const std::string& fileName) override;
    void ShowTreeAt(int32_t dir) override { currentDir_ = dir; }
    void ShowFilesOf(int32_t dir) override;
    void UpdateFileStatus() override {}
    void FocusFileList() override {}
    void FocusDirectoryList() override {}
    void RepaintFileList() override {}
    bool KeyPressed() override { return false; }
    void Beep() override {}
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void CatalogUnreadable(const std::string& fileName, const std::string& reason) override;
    // Whether a catalog could not be read (and was named on standard error).
    bool AnySkipped() const { return !reported_.empty(); }

  private:
    std::vector<std::string> catalogs_;
    int32_t selected_ = -1;
    std::string openName_;
    CatalogViews views_;
    int32_t currentDir_ = -1;
    int32_t filesDir_ = -1;
    View displayed_;
    int32_t selectedFile_ = -1;
    std::vector<std::string> reported_;
};

}  // namespace ravlin::cli
