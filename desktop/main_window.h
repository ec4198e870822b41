// The browser's main window: the catalog list (top left), the directory list
// (bottom left) and the file list (right) with their column headers, two
// status texts, the menu and its keys, and a context menu on each list.
//
// The window owns the catalog index of the current directory (opened when
// the window is made, committed when it is destroyed), the catalog open for
// browsing, the list contents, the sort order and the Find criteria. It is
// Find's host: Find Next and Find Prev read its position and show their hit
// through it. The catalog list follows the current directory: catalogs
// added, replaced or removed by another program show moments later, and the
// open catalog is read again when its file is replaced. A catalog that
// cannot be read is reported in a message naming it, and the window goes
// on. User-interface thread only.
#pragma once

#include <QDialog>
#include <memory>
#include <set>
#include <string>

#include "catalog/catalog.h"
#include "catalog/catalog_index.h"
#include "desktop/launch.h"
#include "desktop/scan_dialog.h"
#include "desktop/window_find.h"
#include "engine/engine.h"
#include "platform/qt/controls.h"
#include "platform/qt/list_box.h"
#include "platform/qt/metrics.h"
#include "scan/find.h"

class QLabel;
class QPushButton;

namespace ravlin {

class DirectoryWatch;

// The command numbers of the menu items and keys.
enum Command : int {
    kCommandFindNext = 32779,
    kCommandFindPrev = 32780,
    kCommandFindKey = 32785,
    kCommandScanDisk = 32786,
    kCommandExit = 32787,
    kCommandSortName = 32788,
    kCommandSortSize = 32789,
    kCommandSortDate = 32790,
    kCommandReverse = 32791,
    kCommandRescan = 32792,
    kCommandExport = 32793,
    kCommandSpaceMap = 32794,
    kCommandFind = 57636,
    kCommandAbout = 57664,
    kCommandIntroduction = 57669,
};

class MainWindow : public QDialog, public WindowFindHost, public ScanDialogHost {
    Q_OBJECT

  public:
    // Opens the catalog index of the current directory and fills the catalog
    // list. findAtStart: run Find as soon as the window is shown. listFont:
    // the font of the lists and status texts (the desktop's by default); the
    // window's pixel figures grow with its height.
    explicit MainWindow(bool findAtStart, const QFont* listFont = nullptr,
                        QWidget* parent = nullptr);
    // As started by the desktop program: Find at start as options say, and
    // options.catalogToOpen (a catalog file of the current directory)
    // selected when the window is shown; with such a catalog the index of
    // the directory is used only when it exists and can be written.
    explicit MainWindow(const DesktopOptions& options, const QFont* listFont = nullptr,
                        QWidget* parent = nullptr);
    // Closes the open catalog and commits the index.
    ~MainWindow() override;

    // Shows the window and selects the catalog it was started on, then the
    // Introduction when there is no catalog and Find when it was asked for
    // at start.
    void Start();

    // The operations of the window that Find and the tests use.
    void OpenCatalog(const std::string& fileName);
    void ShowTreeAt(int32_t dir);
    void ShowFilesOf(int32_t dir);
    void UpdateFileStatus();
    void SortFiles(SortKey key, bool flip);
    void OpenDirectoryItem();
    void LaunchSelectedFile();
    void TypeAhead(int key, ListBox& list);
    void RunCommand(int command);
    void LayoutControls();

    // Find's host: a hit is shown as a click on it would show it, with the
    // focus on the file list (or the directory list for a directory hit).
    void ShowHit(int32_t catalog, const View& dirs, int32_t dir, int32_t file) override;
    void ShowCatalogSelection() override;
    void ShowSelectedCatalog() override;

    // The scan dialog's host.
    void ReleaseCatalog(const std::string& fileName) override;
    void CatalogsChanged(const std::string& selectName) override;

    // The controls, for the tests.
    ListBox& CatalogList() { return *catalogList_; }
    ListBox& DirectoryList() { return *dirList_; }
    ListBox& FileList() { return *fileList_; }
    StaticText& NameHeader() { return *nameHeader_; }
    StaticText& SizeHeader() { return *sizeHeader_; }
    StaticText& DateHeader() { return *dateHeader_; }
    StaticText& LeftStatus() { return *leftStatus_; }
    StaticText& RightStatus() { return *rightStatus_; }
    MenuBar& Menu() { return *menu_; }
    QWidget& Client() { return *client_; }
    FindCriteria& Criteria() { return criteria_; }
    int NameColumnWidth() const { return nameColumnWidth_; }
    // The name column's width as drawn: the size column is dropped (and its
    // room given to the names) when the names would get too narrow.
    int EffectiveNameWidth() const;
    int EffectiveNameWidthFor(int nameColumnWidth) const;
    // A design pixel figure at the list font's size.
    int Scaled(int designPixels) const;
    // The texts a list item is drawn with: the name column and the rest.
    std::pair<std::string, std::string> CatalogItemTexts(int32_t item);
    std::pair<std::string, std::string> DirectoryItemTexts(int32_t item);
    std::pair<std::string, std::string> FileItemTexts(int32_t item);
    // The whole name of an item whose name is drawn cut, else empty.
    std::string ItemToolTip(ListBox& list, int32_t item);

    // How often the catalog list has followed a change of the catalog
    // directory.
    int CatalogDirectoryRefreshes() const { return directoryRefreshes_; }

  public slots:
    void done(int result) override;
    // Escape beeps; the window stays open.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateControls();
    DialogUnits WindowUnits() const;
    void CreateMenu();
    void FillCatalogList();
    // Notes the selections of the catalog and file lists in the position.
    void NoteSelections();
    // The narrowest client area that still shows the file list's dates.
    int MinimumClientWidth(int clientWidth) const;
    void WaitUntilPlaced();
    void RestorePlacement();
    void SavePlacement();
    void CommitIndex();

    void DrawCatalogItem(ItemCanvas& canvas);
    void DrawDirectoryItem(ItemCanvas& canvas);
    void DrawFileItem(ItemCanvas& canvas);
    int MeasureText(std::string_view text) const;
    std::string FittedName(std::string_view bytes, int width) const;

    void OnCatalogSelection();
    void OnDirectorySelection();
    void OnFileListFocus();
    void OnListKey(int key, ListBox& list);
    bool OnListCharacter(char32_t character, ListBox& list);
    bool HeaderClick(const QPoint& position);
    void ShowIntroduction();
    void ShowAbout();
    void RunScan(bool rescan);
    void Export();

    // The lists' context menus, for an item at a point of the screen
    // (window_context_menus.cpp).
    void ShowFileMenu(int32_t item, QPoint at);
    void ShowDirectoryMenu(int32_t item, QPoint at);
    void ShowCatalogMenu(int32_t item, QPoint at);
    static void CopyFullPath(const std::string& path);
    // Find, with its check box "Only search in" this catalog set.
    void FindInThisCatalog();
    // Remove of the scan dialog, for the selected catalog.
    void RemoveSelectedCatalog();
    void ShowProperties();

    // Following the catalog directory (catalog_directory_follow.cpp).
    struct FileIdentity {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = -1;
        int64_t modified = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static FileIdentity IdentityOf(const std::string& fileName);
    void FollowCatalogDirectory();
    void CatalogDirectoryChanged();
    // The names of the directories from below the root down to dir, and the
    // directory such names lead to (as far as they do) in the open catalog.
    std::vector<std::string> NamesDownTo(int32_t dir) const;
    int32_t DirectoryAt(const std::vector<std::string>& names) const;
    // Shows the directories so named again after the open catalog was read
    // anew.
    void ReturnTo(const std::vector<std::string>& treePlace,
                  const std::vector<std::string>& filesPlace);
    // A command may run loops of its own (a dialog, Find's search); a change
    // of the catalog directory waits until the outermost one has ended.
    class CommandScope {
      public:
        explicit CommandScope(MainWindow& window);
        ~CommandScope();
        CommandScope(const CommandScope&) = delete;
        CommandScope& operator=(const CommandScope&) = delete;

      private:
        MainWindow& window_;
    };
    // A catalog met while drawing could not be read: told once per file and
    // last-write time, after the paint.
    void NoteUnreadableCatalog(const std::string& fileName, const std::string& reason);
    // One message: the notice (the index's, at start) and the catalogs
    // noted since the last report.
    void ReportPendingCatalogs(const std::string& notice = std::string());

    bool findAtStart_;
    std::string catalogToOpen_;
    bool started_ = false;
    std::unique_ptr<CatalogIndex> index_;
    // The position (the open catalog's name and "dirs", the directories and
    // files shown, the sort order) is Find's, in FindHost; the selections of
    // the catalog and file lists are noted there as they change.
    std::unique_ptr<ravlin::OpenCatalog> catalog_;
    View files_;
    FindCriteria criteria_;

    DirectoryWatch* catalogWatch_ = nullptr;
    FileIdentity openCatalogIdentity_;
    OneShotTimer followRetry_;
    int commandDepth_ = 0;
    bool directoryChangePending_ = false;
    int directoryRefreshes_ = 0;

    QFont listFont_;
    int fontHeight_ = 8;
    QSize laidOut_;
    int nameColumnWidth_ = 85;
    int dateOffset_ = 0;
    int sizeOffset_ = 0;

    // Catalogs met while drawing that could not be read, told once each
    // after the paint (by file name and its last-write time).
    std::set<std::pair<std::string, int64_t>> reportedCatalogs_;
    std::vector<std::pair<std::string, std::string>> pendingReports_;
    // Until the window has started, reports wait for the one at start.
    bool holdingReports_ = true;

    MenuBar* menu_ = nullptr;
    QWidget* client_ = nullptr;
    ListBox* catalogList_ = nullptr;
    ListBox* dirList_ = nullptr;
    ListBox* fileList_ = nullptr;
    QPushButton* findButton_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QLabel* icons_[3] = {nullptr, nullptr, nullptr};
    StaticText* nameHeader_ = nullptr;
    StaticText* sizeHeader_ = nullptr;
    StaticText* dateHeader_ = nullptr;
    StaticText* leftStatus_ = nullptr;
    StaticText* rightStatus_ = nullptr;
};

}  // namespace ravlin
