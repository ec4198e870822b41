// The context menus of the main window's three lists. Each item runs one of
// the window's own commands (launching, opening a directory, Find, the
// rescan, the export, Remove) or a small action of its own (the containing
// folder, the full path to the clipboard, the Properties of a catalog).
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>

#include "desktop/main_window.h"
#include "desktop/properties_dialog.h"
#include "platform/posix/names.h"
#include "platform/qt/feedback.h"
#include "platform/qt/modal.h"
#include "platform/qt/popup_menu.h"

namespace ravlin {
namespace {

bool Exists(const std::string& path) {
    struct stat status;
    return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

void OpenFolder(const std::string& path) {
    if (!LaunchFile(path)) MessageBeep();
}

// The path of a directory without its closing separator, unless that is all
// there is to it ("/", "C:\").
std::string WithoutClosingSeparator(std::string path) {
    const bool driveRoot = path.size() == 3 && path[1] == ':';
    if (path.size() > 1 && !driveRoot && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

// The directory that holds a path (which has no closing separator).
std::string ContainingFolder(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return std::string();
    return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

}  // namespace

void MainWindow::ShowFileMenu(int32_t item, QPoint at) {
    if (!catalog_ || item < 0 || item >= displayed_.GetSize() || filesDir_ < 0) return;
    const std::string folder = catalog_->DirectoryPath(filesDir_);
    const std::string path = folder + Props().name(displayed_[item]).GetString();
    const bool present = Exists(path);
    ShowPopupMenu(*this, at,
                  {{"&Open\tEnter", true, [this] { LaunchSelectedFile(); }},
                   {"Open containing &folder", present, [folder] { OpenFolder(folder); }},
                   {"&Copy full path", true, [path] { CopyFullPath(path); }},
                   {},
                   {"Find in this c&atalog...", true, [this] { FindInThisCatalog(); }}});
}

void MainWindow::ShowDirectoryMenu(int32_t item, QPoint at) {
    if (!catalog_ || item < 0 || item >= dirList_->Count()) return;
    const int32_t d = dirList_->Value(item);
    const std::string path = WithoutClosingSeparator(catalog_->DirectoryPath(d));
    const std::string folder = ContainingFolder(path);
    const bool present = Exists(path) && Exists(folder);
    const bool opens = catalog_->Totals().subdirCount[d] != 0;
    ShowPopupMenu(*this, at,
                  {{"&Open\tEnter", opens, [this] { OpenDirectoryItem(); }},
                   {"Open containing &folder", present, [folder] { OpenFolder(folder); }},
                   {"&Copy full path", true, [path] { CopyFullPath(path); }},
                   {},
                   {"Find in this c&atalog...", true, [this] { FindInThisCatalog(); }}});
}

void MainWindow::ShowCatalogMenu(int32_t item, QPoint at) {
    if (item < 0) {
        ShowPopupMenu(*this, at,
                      {{"&Scan Disk...\tF4", true, [this] { RunCommand(kCommandScanDisk); }}});
        return;
    }
    const bool open = catalog_ != nullptr;
    ShowPopupMenu(*this, at,
                  {{"&Rescan\tF5", true, [this] { RunCommand(kCommandRescan); }},
                   {"&Export...", open, [this] { RunCommand(kCommandExport); }},
                   {"Re&move...", true, [this] { RemoveSelectedCatalog(); }},
                   {},
                   {"&Properties", open, [this] { ShowProperties(); }}});
}

void MainWindow::CopyFullPath(const std::string& path) {
    QApplication::clipboard()->setText(QString::fromStdString(DecodeName(path)));
}

void MainWindow::FindInThisCatalog() {
    criteria_.onlyThisCatalog = true;
    RunCommand(kCommandFind);
}

void MainWindow::RemoveSelectedCatalog() {
    const int32_t selected = catalogList_->CurSel();
    if (selected < 0) return;
    const std::string file = catalogList_->Text(selected);
    if (RemoveCatalogAfterQuestion(this, this, CatalogBaseName(file), file, "Ravlin")) {
        CatalogsChanged(std::string());
    }
}

void MainWindow::ShowProperties() {
    if (!catalog_) {
        MessageBeep();
        return;
    }
    PropertiesDialog dialog(*catalog_, openCatalogName_, this);
    RunDialog(dialog);
}

}  // namespace ravlin
