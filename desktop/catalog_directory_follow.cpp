// The main window follows its catalog directory: a catalog added, replaced
// or removed by another program (a scan on the command line beside the
// window) shows in the catalog list moments later, and the open catalog is
// read again when its file was replaced.
//
// Only catalog files are followed, so the window's own writes of the index
// "ravlin.dat" and a scan's hidden temporary file never start a refresh, and
// a refresh itself writes nothing. While a command runs (a dialog, Find's
// search, a scan) nothing is refreshed under it: the change waits until the
// command is over.
#include <sys/stat.h>

#include <QApplication>
#include <algorithm>

#include "desktop/main_window.h"
#include "platform/qt/directory_watch.h"
#include "text/ascii.h"

namespace ravlin {
namespace {

constexpr int kRetryMilliseconds = 300;

bool IsCatalogFileName(std::string_view name) {
    const std::string_view extension = kCatalogExtension;
    return !name.empty() && name[0] != '.' && name.size() > extension.size() &&
           CompareNoCase(name.substr(name.size() - extension.size()), extension) == 0;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

MainWindow::FileIdentity MainWindow::IdentityOf(const std::string& fileName) {
    struct stat status;
    if (::stat(fileName.c_str(), &status) != 0) return {};
    return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
            static_cast<int64_t>(status.st_size),
            static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

void MainWindow::FollowCatalogDirectory() {
    catalogWatch_ = new DirectoryWatch(
        ".", IsCatalogFileName, [this] { CatalogDirectoryChanged(); }, 150, this);
}

MainWindow::CommandScope::CommandScope(MainWindow& window) : window_(window) {
    ++window_.commandDepth_;
}

MainWindow::CommandScope::~CommandScope() {
    if (--window_.commandDepth_ == 0 && window_.directoryChangePending_) {
        window_.followRetry_.Start(0, [window = &window_] { window->CatalogDirectoryChanged(); });
    }
}

void MainWindow::CatalogDirectoryChanged() {
    directoryChangePending_ = true;
    if (commandDepth_ > 0) return;  // told again when the command ends
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != this) {
        // A dialog of the window's (a message, a question) is open.
        followRetry_.Start(kRetryMilliseconds, [this] { CatalogDirectoryChanged(); });
        return;
    }
    directoryChangePending_ = false;
    ++directoryRefreshes_;
    const bool replaced =
        !openCatalogName_.empty() && IdentityOf(openCatalogName_) != openCatalogIdentity_;
    if (replaced || Sorted(ListCatalogFiles(".")) != Sorted(catalogs_)) {
        const int32_t selected = catalogList_->CurSel();
        const std::string name =
            selected >= 0 ? CatalogBaseName(catalogList_->Text(selected)) : std::string();
        const std::string reopened = replaced ? openCatalogName_ : std::string();
        const std::vector<std::string> treePlace = NamesDownTo(currentDir_);
        const std::vector<std::string> filesPlace = NamesDownTo(filesDir_);
        if (replaced) OpenCatalog(std::string());
        CatalogsChanged(name);
        if (replaced && catalog_ && openCatalogName_ == reopened) ReturnTo(treePlace, filesPlace);
    }
    // Rows of catalogs replaced in place are read again as they are drawn.
    catalogList_->Invalidate();
}

std::vector<std::string> MainWindow::NamesDownTo(int32_t dir) const {
    std::vector<std::string> names;
    if (!catalog_ || dir < 0) return names;
    for (int32_t k = dir; k > 0; k = catalog_->Tree().Parent(k))
        names.push_back(Props().name(catalog_->Dirs()[k]).GetString());
    std::reverse(names.begin(), names.end());
    return names;
}

int32_t MainWindow::DirectoryAt(const std::vector<std::string>& names) const {
    int32_t dir = 0;
    for (const std::string& name : names) {
        int32_t next = -1;
        for (int32_t child : catalog_->ChildDirectories(dir)) {
            if (Props().name(catalog_->Dirs()[child]).GetString() == name) {
                next = child;
                break;
            }
        }
        if (next < 0) break;
        dir = next;
    }
    return dir;
}

void MainWindow::ReturnTo(const std::vector<std::string>& treePlace,
                          const std::vector<std::string>& filesPlace) {
    // The replaced catalog's directories, as far down as they still exist.
    if (catalog_->Dirs().GetSize() == 0) return;
    const int32_t tree = DirectoryAt(treePlace);
    const int32_t files = DirectoryAt(filesPlace);
    ShowTreeAt(tree);
    for (int32_t item = dirList_->Count() - 1; item >= 0; --item) {
        if (dirList_->Value(item) == files) {
            dirList_->SetCurSel(item);
            ShowFilesOf(files);
            return;
        }
    }
    ShowFilesOf(tree);
}

}  // namespace ravlin
