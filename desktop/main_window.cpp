/*
 * Runs the main window: a list of catalog files, the directory tree of the selected catalog, and
 * the files of the selected directory. A selection flows from left to right through OpenCatalog,
 * ShowTreeAt and ShowFilesOf, and menu, buttons and shortcuts meet in RunCommand. The list items
 * hold little themselves: directory items are numbers into the open catalog and file items are
 * positions in the sorted view displayed_, so the lists are emptied before the catalog goes. Texts
 * are made while painting, which is why unreadable catalogs are collected there and reported
 * later. Placement and dialog sizes go to the index on closing, and the destructor commits it.
 */
#include "desktop/main_window.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "catalog/display_format.h"
#include "catalog/number64.h"
#include "desktop/column_headers.h"
#include "desktop/dupes_window.h"
#include "desktop/export_command.h"
#include "desktop/info_dialogs.h"
#include "desktop/space_map.h"
#include "platform/posix/names.h"
#include "platform/qt/feedback.h"
#include "platform/qt/metrics.h"
#include "platform/qt/modal.h"
#include "platform/qt/placement.h"
#include "platform/qt/pump.h"
#include "text/ascii.h"

namespace ravlin {
namespace {

constexpr const char* kWelcomeTitle = "Welcome to Ravlin - press F1 for help";
constexpr const char* kCreditText = "Ravlin 1.8a - a fast Disk Catalog browser";
constexpr const char* kWebPage = "https://ravlin.example.org/";

// Control rectangles in dialog units of the window's font.
struct Layout {
    int x, y, width, height;
};
constexpr Layout kClientSize{0, 0, 322, 241};
constexpr Layout kCatalogLabel{7, 5, 30, 8};
constexpr Layout kDiskSizeHeader{50, 5, 40, 8};
constexpr Layout kFreeHeader{97, 5, 27, 8};
constexpr Layout kSavedOnHeader{132, 5, 43, 8};
constexpr Layout kCatalogList{7, 17, 169, 80};
constexpr Layout kFindButton{7, 107, 45, 12};
constexpr Layout kScanButton{65, 107, 45, 12};
// The three pictures stand side by side, 18 units apart; the last ends at 158 + 18 = 176, the
// right edge of the catalog list (7 + 169).
constexpr Layout kIcons[3] = {{122, 107, 18, 20}, {140, 107, 18, 20}, {158, 107, 18, 20}};
constexpr Layout kDirectoryLabel{7, 125, 36, 8};
constexpr Layout kTotalsHeader{56, 125, 27, 8};
constexpr Layout kDirsHeader{92, 125, 18, 8};
constexpr Layout kFilesHeader{115, 125, 19, 8};
constexpr Layout kNewestHeader{140, 125, 32, 8};
constexpr Layout kDirectoryList{7, 137, 169, 88};
constexpr Layout kNameHeader{186, 5, 51, 8};
constexpr Layout kSizeHeader{237, 5, 33, 8};
constexpr Layout kDateHeader{282, 5, 35, 8};
constexpr Layout kFileList{185, 17, 130, 208};
constexpr Layout kLeftStatus{6, 230, 174, 8};
constexpr Layout kRightStatus{188, 230, 125, 8};

const char* const kIconFiles[3] = {":/ravlin/icons/harddisk.png", ":/ravlin/icons/cdrom.png",
                                   ":/ravlin/icons/removable.png"};

QRect ToPixels(const DialogUnits& units, const Layout& layout) {
    return units.Rect(layout.x, layout.y, layout.width, layout.height);
}

// The file dialogs whose sizes the index keeps with the window's placement.
const std::pair<FileDialog, CatalogIndex::Dialog> kRememberedDialogs[] = {
    {FileDialog::kSaveFile, CatalogIndex::Dialog::kSaveFile},
    {FileDialog::kDirectory, CatalogIndex::Dialog::kRootChooser}};

// A Space press acts on the character notification once one has been seen
// in this process; before that, on the key notification.
bool spaceSeenAsCharacter = false;
// Set when the key notification has already acted on a Space, so that the character notification
// of the same press is swallowed and does not act a second time.
bool spaceActedOnKey = false;

}  // namespace

// Delegates with the current directory and no catalog to open, so the index is opened with
// kCreate.
MainWindow::MainWindow(bool findAtStart, const QFont* listFont, QWidget* parent)
    : MainWindow(DesktopOptions{".", findAtStart, {}}, listFont, parent) {}

// The order matters: the font sizes come first because every scaled measure needs them, the index
// before the controls whose drawing asks it, and the menu before the controls because the layout
// takes it in. Placement is restored last, when the first layout has been recorded and can be
// adjusted.
MainWindow::MainWindow(const DesktopOptions& options, const QFont* listFont, QWidget* parent)
    : QDialog(parent),
      WindowFindHost(static_cast<QWidget&>(*this)),
      findAtStart_(options.findAtStart),
      catalogToOpen_(options.catalogToOpen) {
    listFont_ = listFont ? *listFont : QApplication::font();
    // Kept at 1 or more, because item heights, column positions and dialog units are all derived
    // from it.
    fontHeight_ = std::max(1, QFontMetrics(listFont_).height());
    nameColumnWidth_ = Scaled(85);
    setWindowTitle(kWelcomeTitle);
    // Asks for an ordinary top-level window with minimize and maximize buttons, which a dialog
    // does not get by default on every desktop.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);

    // The path is the process's working directory, as it is for listing, opening and examining
    // catalogs below. That directory must therefore already be the catalog directory when the
    // window is built, and must stay so.
    index_ = std::make_unique<CatalogIndex>(
        ".", catalogToOpen_.empty() ? IndexOpening::kCreate : IndexOpening::kExistingOnly);
    CreateMenu();
    CreateControls();

    FillCatalogList();
    std::vector<std::string> listed;
    // Taken from the filled list, so this has to follow FillCatalogList.
    for (int32_t i = 0; i < catalogList_->Count(); ++i) listed.push_back(catalogList_->Text(i));
    index_->RemoveStaleRows(listed);
    // There are no files yet; the call sets the menu marks and the header texts, replacing the
    // sample text that CreateControls gave the Size header.
    SortFiles(SortKey::Name, false);
    FollowCatalogDirectory();

    // From here on eventFilter has a valid size to compare with, and LayoutControls works on the
    // difference from it.
    laidOut_ = client_->size();
    // The distances between the file headers at the first layout. LayoutControls puts the headers
    // back from these, so they are taken after CreateControls has placed them and before any
    // restored size applies. The second is negative while Size stands left of Date.
    dateOffset_ = dateHeader_->x() - nameHeader_->x();
    sizeOffset_ = sizeHeader_->x() - dateHeader_->x();
    RestorePlacement();
}

// Closes a catalog that is still open, as in a window that was never shown and so did not pass
// through done, while the lists still exist. CommitIndex comes last, to write what SavePlacement
// and the catalog refreshes left in the index.
MainWindow::~MainWindow() {
    if (!openCatalogName_.empty()) OpenCatalog(std::string());
    CommitIndex();
}

// The key name after the tab is only shown; the last string of an item is what binds a key. Find
// has none, as Ctrl+F is bound separately to kCommandFindKey, which RunCommand treats like
// kCommandFind. Find Prev answers to two keys, Shift+F3 and F2.
void MainWindow::CreateMenu() {
    menu_ = new MenuBar(this);
    QMenu* file = menu_->AddMenu("&File");
    menu_->AddItem(file, "&Scan Disk...\tF4", kCommandScanDisk, "F4");
    menu_->AddItem(file, "&Rescan Disk\tF5", kCommandRescan, "F5");
    menu_->AddSeparator(file);
    QMenu* sort = menu_->AddMenu("Sort &Files", file);
    menu_->AddItem(sort, "by &Name", kCommandSortName, {}, MenuBar::Mark::kRadio);
    menu_->AddItem(sort, "by &Size", kCommandSortSize, {}, MenuBar::Mark::kRadio);
    menu_->AddItem(sort, "by &Date", kCommandSortDate, {}, MenuBar::Mark::kRadio);
    menu_->AddSeparator(sort);
    menu_->AddItem(sort, "&Reverse", kCommandReverse, {}, MenuBar::Mark::kCheck);
    menu_->AddItem(file, "&Export...", kCommandExport);
    menu_->AddSeparator(file);
    menu_->AddItem(file, "E&xit\tALT+F4", kCommandExit);
    QMenu* search = menu_->AddMenu("&Search");
    menu_->AddItem(search, "&Find...\tCTRL+F", kCommandFind);
    menu_->AddItem(search, "Find &Next\tF3", kCommandFindNext, "F3");
    menu_->AddItem(search, "Find &Prev\tSHIFT+F3", kCommandFindPrev, "Shift+F3;F2");
    menu_->AddItem(search, "Find &duplicates...", kCommandFindDuplicates);
    menu_->AddItem(search, "Space &map...\tCTRL+M", kCommandSpaceMap, "Ctrl+M");
    QMenu* help = menu_->AddMenu("&Help");
    menu_->AddItem(help, "&Introduction\tF1", kCommandIntroduction, "F1");
    menu_->AddItem(help, "&About Ravlin...", kCommandAbout);
    menu_->AddAccelerator(*this, "Ctrl+F", kCommandFindKey);
    menu_->SetOnCommand([this](int command) { RunCommand(command); });
}

// Creates the controls as children of client_, the area under the menu bar, so that their
// coordinates do not depend on the menu's height. Places come from the dialog-unit table first;
// the column headers are then moved over the text they head. The callbacks are set here too, so
// this runs once, after CreateMenu.
void MainWindow::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menu_);
    client_ = new QWidget(this);
    layout->addWidget(client_);
    client_->installEventFilter(this);

    const DialogUnits units = WindowUnits();
    auto place = [&](QWidget* widget, const Layout& at) {
        widget->setGeometry(ToPixels(units, at));
    };
    auto label = [&](const char* text, const Layout& at,
                     StaticText::Align align = StaticText::Align::kLeft) {
        auto* control = new StaticText(text, client_, true, align);
        place(control, at);
        return control;
    };

    StaticText* catalogLabel = label("&Catalog", kCatalogLabel);
    StaticText* diskSizeHeader = label("Disk size", kDiskSizeHeader);
    StaticText* freeHeader = label("Free", kFreeHeader);
    StaticText* savedOnHeader = label("Saved on", kSavedOnHeader);
    catalogList_ = new ListBox(ListBox::Kind::kSortedStrings, client_);
    place(catalogList_, kCatalogList);
    catalogLabel->SetBuddy(catalogList_);

    findButton_ = new QPushButton("Find...", client_);
    place(findButton_, kFindButton);
    // Enter presses Find when nothing else takes the key. Scan gives up autoDefault below, or it
    // would become the default button whenever it had the focus.
    findButton_->setDefault(true);
    scanButton_ = new QPushButton("Scan...", client_);
    scanButton_->setAutoDefault(false);
    place(scanButton_, kScanButton);
    connect(findButton_, &QPushButton::clicked, this, [this] { RunCommand(kCommandFind); });
    connect(scanButton_, &QPushButton::clicked, this, [this] { RunCommand(kCommandScanDisk); });

    for (int i = 0; i < 3; ++i) {
        icons_[i] = new QLabel(client_);
        place(icons_[i], kIcons[i]);
        const QRect area = icons_[i]->geometry();
        const int side = std::min(area.width(), area.height());
        icons_[i]->setPixmap(
            QPixmap(kIconFiles[i])
                .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        icons_[i]->setAlignment(Qt::AlignCenter);
        // Lets a click on a picture reach client_, where eventFilter passes it to HeaderClick;
        // that compares it with the picture's rectangle and opens About.
        icons_[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    StaticText* directoryLabel = label("&Directory", kDirectoryLabel);
    StaticText* totalsHeader = label("Totals", kTotalsHeader);
    StaticText* dirsHeader = label("Dirs", kDirsHeader);
    StaticText* filesHeader = label("Files", kFilesHeader);
    StaticText* newestHeader = label("Newest", kNewestHeader);
    dirList_ = new ListBox(ListBox::Kind::kValues, client_);
    place(dirList_, kDirectoryList);
    directoryLabel->SetBuddy(dirList_);

    nameHeader_ = label("File &name (+)", kNameHeader);
    sizeHeader_ = label("Size (+)", kSizeHeader, StaticText::Align::kRight);
    dateHeader_ = label("Date (+)", kDateHeader);
    fileList_ = new ListBox(ListBox::Kind::kValues, client_);
    place(fileList_, kFileList);
    nameHeader_->SetBuddy(fileList_);

    leftStatus_ = new StaticText(kCreditText, client_, false);
    place(leftStatus_, kLeftStatus);
    rightStatus_ = new StaticText("", client_, false);
    place(rightStatus_, kRightStatus);
    rightStatus_->SetElided(true);
    new ClickableTextsCue(*client_, {nameHeader_, sizeHeader_, dateHeader_});

    for (QWidget* widget : {static_cast<QWidget*>(leftStatus_), static_cast<QWidget*>(rightStatus_),
                            static_cast<QWidget*>(catalogList_), static_cast<QWidget*>(dirList_),
                            static_cast<QWidget*>(fileList_)}) {
        widget->setFont(listFont_);
    }
    for (ListBox* list : {catalogList_, dirList_, fileList_}) list->SetItemHeight(fontHeight_);

    catalogList_->SetDrawItem([this](ItemCanvas& canvas) { DrawCatalogItem(canvas); });
    dirList_->SetDrawItem([this](ItemCanvas& canvas) { DrawDirectoryItem(canvas); });
    fileList_->SetDrawItem([this](ItemCanvas& canvas) { DrawFileItem(canvas); });
    catalogList_->SetOnSelectionChange([this] { OnCatalogSelection(); });
    // The click has selected the item already, so the scan dialog opens with that catalog's name.
    catalogList_->SetOnDoubleClick([this] { RunCommand(kCommandScanDisk); });
    dirList_->SetOnSelectionChange([this] { OnDirectorySelection(); });
    dirList_->SetOnDoubleClick([this] { OpenDirectoryItem(); });
    fileList_->SetOnSelectionChange([this] {
        NoteSelections();
        UpdateFileStatus();
    });
    fileList_->SetOnDoubleClick([this] { LaunchSelectedFile(); });
    fileList_->SetOnFocusIn([this] { OnFileListFocus(); });
    dirList_->SetOnEnter([this] { OpenDirectoryItem(); });
    fileList_->SetOnEnter([this] { LaunchSelectedFile(); });
    for (ListBox* list : {catalogList_, dirList_, fileList_}) {
        list->SetToolTipText([this, list](int32_t item) { return ItemToolTip(*list, item); });
    }
    catalogList_->SetOnContextMenu([this](int32_t item, QPoint at) { ShowCatalogMenu(item, at); });
    dirList_->SetOnContextMenu([this](int32_t item, QPoint at) { ShowDirectoryMenu(item, at); });
    fileList_->SetOnContextMenu([this](int32_t item, QPoint at) { ShowFileMenu(item, at); });
    for (ListBox* list : {dirList_, fileList_}) {
        // Both notifications of one key press are needed: OnListKey does the search by first
        // letter, and the two share the handling of Space.
        list->SetOnKey([this, list](int key) { OnListKey(key, *list); });
        list->SetOnCharacter([this, list](char32_t c) { return OnListCharacter(c, *list); });
    }

    // Each header over the text it heads, as measured in the list font.
    const TextMeasure measure = [this](std::string_view text) { return MeasureText(text); };
    // Gives the client position of text drawn at x inside a list: the list's left edge, its frame,
    // and a text inset of 2 pixels, which MinimumClientWidth counts as well.
    auto columnText = [](ListBox* list, int x) { return list->x() + list->frameWidth() + 2 + x; };
    // The 72 must stay the same as in DrawCatalogItem and CatalogItemTexts, and the 78 below as in
    // the directory pair; otherwise the headers leave their columns.
    const int catalogColumns = columnText(catalogList_, Scaled(72));
    const CatalogColumnEdges catalog = MeasureCatalogColumns(measure);
    PlaceHeader(*diskSizeHeader, HeaderEdge::kRight, catalogColumns + catalog.diskSizeRight);
    PlaceHeader(*freeHeader, HeaderEdge::kRight, catalogColumns + catalog.freeRight);
    PlaceHeader(*savedOnHeader, HeaderEdge::kLeft, catalogColumns + catalog.savedOnLeft);
    const int directoryColumns = columnText(dirList_, Scaled(78));
    const DirectoryColumnEdges directory = MeasureDirectoryColumns(measure);
    PlaceHeader(*totalsHeader, HeaderEdge::kRight, directoryColumns + directory.totalsRight);
    PlaceHeader(*dirsHeader, HeaderEdge::kRight, directoryColumns + directory.dirsRight);
    PlaceHeader(*filesHeader, HeaderEdge::kRight, directoryColumns + directory.filesRight);
    PlaceHeader(*newestHeader, HeaderEdge::kLeft, directoryColumns + directory.newestLeft);
    // The file headers for the name column's first width; the layout moves
    // them with it.
    const int fileColumns = columnText(fileList_, nameColumnWidth_);
    const FileColumnEdges file = MeasureFileColumns(measure);
    // The header is placed with the longer text it has while sizes are the sort key. SortFiles
    // sets the real text afterwards.
    sizeHeader_->SetText("Size (-)");
    PlaceHeader(*sizeHeader_, HeaderEdge::kRight, fileColumns + file.sizeRight);
    PlaceHeader(*dateHeader_, HeaderEdge::kLeft, fileColumns + file.dateLeft);

    const QRect client = ToPixels(units, kClientSize);
    setMinimumSize(MinimumClientWidth(client.width()), Scaled(340));
    // The controls stand where the layout puts them for this client size;
    // the first resize lays them out for the size the window really gets.
    client_->resize(client.size());
    resize(client.width(), client.height() + menu_->sizeHint().height());
    move(units.X(27), units.Y(36));
}

// Width and height are decided separately, each taking the larger of the window font's cell and
// the design cell scaled by the list font. The scaled one is passed as a fraction: a list font 15
// pixels high gives 6 * 15 / 8 = 90/8, or 11.25 pixels of width, where a window font averaging 7
// loses, since 7 * 8 = 56 is less than 90.
DialogUnits MainWindow::WindowUnits() const {
    // The layout was drawn in units of an 8-point dialog font (6 x 13 pixels)
    // next to lists in an 8-pixel font. The lists use the desktop's font
    // here, so the units grow with it too (exactly, not by a rounded cell:
    // a rounded cell shifts the far headers off their columns), at least to
    // the window font's own: headers then stay over the columns the lists
    // draw.
    const DialogUnits own = DialogUnits::FromFont(font());
    const bool ownWidth = own.AverageCharWidth() * 8 >= 6 * fontHeight_;
    const bool ownHeight = own.CharHeight() * 8 >= 13 * fontHeight_;
    return DialogUnits(ownWidth ? own.AverageCharWidth() : 6 * fontHeight_, ownWidth ? 1 : 8,
                       ownHeight ? own.CharHeight() : 13 * fontHeight_, ownHeight ? 1 : 8);
}

// Column positions go through here and not through dialog units, so lists and drawn text agree on
// one measure based on the list font.
int MainWindow::Scaled(int designPixels) const {
    return ScalePixels(designPixels, fontHeight_);
}

// Tries one width after another as if the window had it, because the need does not fall steadily
// with the width: when the size column is dropped the names suddenly get wider. The first width
// whose names, columns and two 2-pixel insets fit is the answer. clientWidth is the first client
// width, to which the present list width belongs.
int MainWindow::MinimumClientWidth(int clientWidth) const {
    // The smallest window still shows a whole date beside the names in the
    // file list, left of its scroll bar (which is always shown). The file
    // list and the name column grow with the window from their first sizes.
    const int inside = fileList_->width() - 2 * fileList_->frameWidth() -
                       style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, fileList_);
    // A sample with two-digit month and day, packed in 16 bits: 17 from bit 9 up, 12 from bit 5,
    // and 28 in the low five bits.
    const std::string date = FormatDate(static_cast<uint16_t>((17 << 9) | (12 << 5) | 28));
    const int withSize = MeasureText(FormatNumber(99999999, 3, false) + "    " + date);
    const int withoutSize = MeasureText("  " + date);
    int width = Scaled(420);
    // The upper bound ends the search even if nothing fits.
    for (; width < clientWidth + 4000; ++width) {
        // Negative while the width tried is below the first one; list and name column then shrink
        // by the same amount.
        const int grown = width - clientWidth;
        const int names = Scaled(85) + grown;
        const int shown = EffectiveNameWidthFor(names);
        const int columns = shown == names ? withSize : withoutSize;
        if (2 + shown + columns + 2 <= inside + grown) break;
    }
    return width;
}

// Expects an empty list, as CatalogsChanged leaves it. The list sorts what it is given, so
// catalogs_ is copied back from it and entry i is the list's item i; ShowHit is given catalogs by
// that number.
void MainWindow::FillCatalogList() {
    catalogList_->AddNames(ListCatalogFiles("."));
    catalogs_.clear();
    for (int32_t i = 0; i < catalogList_->Count(); ++i) catalogs_.push_back(catalogList_->Text(i));
    NoteSelections();
}

// Keeps the positions that ShowCatalogSelection can return to. Code that sets a selection itself
// calls this afterwards and does not wait for the list's callback.
void MainWindow::NoteSelections() {
    selectedCatalog_ = catalogList_->CurSel();
    selectedFile_ = fileList_->CurSel();
}

// ------------------------------------------------------------ start and end

void MainWindow::Start() {
    // Shows the window first and opens dialogs only once it has been placed. Reports come before
    // the catalog given at start, and the introduction before Find.
    show();
    started_ = true;
    rightStatus_->SetText(kWebPage);
    WaitUntilPlaced();
    // What went wrong at start is told in one message: the index's notice
    // and the catalogs in view that cannot be read (they are measured here,
    // as their first paint would).
    for (int32_t i = 0; i < catalogList_->Count(); ++i) {
        // Items run from top to bottom, so the first one below the view ends the walk. Catalogs
        // further down are read when they are painted.
        if (catalogList_->ItemRect(i).top() >= catalogList_->viewport()->height()) break;
        CatalogItemTexts(i);
    }
    // Must be cleared before the report: while it is set, ReportPendingCatalogs returns at once
    // and NoteUnreadableCatalog only collects.
    holdingReports_ = false;
    ReportPendingCatalogs(index_->Notice());
    if (!catalogToOpen_.empty()) {
        // The file name as given first, then one that differs only in
        // letter case.
        int32_t item = -1;
        for (int32_t i = 0; i < catalogList_->Count() && item < 0; ++i) {
            if (catalogList_->Text(i) == catalogToOpen_) item = i;
        }
        if (item < 0) item = catalogList_->FindStringExact(-1, catalogToOpen_);
        if (item >= 0) {
            catalogList_->SetCurSel(item);
            OnCatalogSelection();
        }
    }
    if (catalogList_->Count() == 0) ShowIntroduction();
    if (findAtStart_) RunCommand(kCommandFind);
}

// Closing the window and the Exit command both end here. Placement is taken while the window is
// still visible; a further call on a hidden window skips that part, so a hidden window's geometry
// is not stored.
void MainWindow::done(int result) {
    if (isVisible()) {
        SavePlacement();
        OpenCatalog(std::string());
    }
    QDialog::done(result);
}

// QDialog calls this for Escape, which would close the main window; here the key only beeps.
void MainWindow::reject() {
    MessageBeep();
}

// QDialog's own handler would go through reject, which does not close this window, so the event is
// accepted here and done is called directly.
void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    done(1);
}

void MainWindow::WaitUntilPlaced() {
    // A window manager frames and places a window after it is shown; what
    // opens over the window at start waits for that (a second at most), so
    // that it stands where it would stand later.
    QElapsedTimer waited;
    waited.start();
    // Events are processed while waiting, because the exposure itself arrives as one. A missing
    // window handle ends the wait too.
    while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
}

// The file dialogs get their sizes back even when the window's own placement is not used.
void MainWindow::RestorePlacement() {
    for (const auto& [dialog, stored] : kRememberedDialogs) {
        const auto [width, height] = index_->DialogSize(stored);
        RememberFileDialogSize(dialog, QSize(width, height));
    }
    const auto placement = WindowPlacement::Decode(index_->Placement());
    // A placement that cannot be decoded, or that no longer fits the desktop, say after a screen
    // was removed, leaves the first size and position from CreateControls.
    if (!placement || !FitsDesktop(*placement, DesktopRect())) return;
    ApplyPlacement(*this, *placement);
    // A window not yet shown may get its resize event late, so the layout is brought up to date
    // now. If that event follows, the difference from laidOut_ is zero and nothing moves twice.
    LayoutControls();
}

// Changes the index object only; the file is written by CommitIndex in the destructor.
void MainWindow::SavePlacement() {
    for (const auto& [dialog, stored] : kRememberedDialogs) {
        const QSize size = RememberedFileDialogSize(dialog);
        index_->SetDialogSize(stored, {size.width(), size.height()});
    }
    index_->SetPlacement(PlacementOf(*this).Encode());
}

// Up to ten tries with pauses of 100 ms, so a held index delays closing by about a second. An
// index kept in memory ends the tries without a message, and a FileException ends them at once.
// The exception is caught because the destructor calls this, and the message goes to stderr
// because the window is closing.
void MainWindow::CommitIndex() {
    // Another process may hold the index for a moment (a command running
    // beside the window); try again briefly, then leave the file as it is.
    std::string why;
    try {
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (index_->Commit(&why)) return;
            if (index_->InMemory()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    } catch (const FileException& error) {
        why = error.what();
    }
    std::fprintf(stderr, "ravlin: the catalog index was not updated: %s\n",
                 ShownMessage(why).c_str());
}

// ------------------------------------------------------------------ layout

int MainWindow::EffectiveNameWidth() const {
    return EffectiveNameWidthFor(nameColumnWidth_);
}

// Gives the width the names really get. Below Scaled(75) the size column is dropped and its
// Scaled(65) go to the names, so a result that differs from the argument means that sizes are
// hidden; callers test just that. If Scaled(n) were n: 85 stays 85, 74 becomes 139, and 4 becomes
// 69, raised to 70.
int MainWindow::EffectiveNameWidthFor(int nameColumnWidth) const {
    int width = nameColumnWidth;
    if (width < Scaled(75)) width += Scaled(65);
    return std::max(width, Scaled(70));
}

// Applies the growth since the last call, so each change of size must be counted exactly once;
// laidOut_ is updated first for that. The file list takes growth in both directions, the directory
// list only in height, and the status lines move down.
void MainWindow::LayoutControls() {
    const QSize now = client_->size();
    const int dx = now.width() - laidOut_.width();
    const int dy = now.height() - laidOut_.height();
    laidOut_ = now;
    nameColumnWidth_ += dx;
    fileList_->resize(fileList_->width() + dx, fileList_->height() + dy);
    dirList_->resize(dirList_->width(), dirList_->height() + dy);
    leftStatus_->move(leftStatus_->x(), leftStatus_->y() + dy);
    rightStatus_->move(rightStatus_->x(), rightStatus_->y() + dy);
    if (dx == 0) return;

    fileList_->Invalidate();
    const int width = EffectiveNameWidth();
    const bool sizeShown = width == nameColumnWidth_;
    const QPoint name = nameHeader_->pos();
    // Shifts the date header by what the names gained over their first width, and back by the size
    // column's width when that is hidden. If Scaled(n) were n, a name column of 70 has an
    // effective width of 135 and the shift is 50 - 65 = -15, just as far as the column shrank from
    // 85.
    dateHeader_->move(name.x() + dateOffset_ + (width - Scaled(85)) - (sizeShown ? 0 : Scaled(65)),
                      name.y());
    sizeHeader_->setVisible(sizeShown);
    // Placed from the date header, which must have moved already. It is moved even while hidden,
    // so that it is right when it shows again.
    sizeHeader_->move(dateHeader_->x() + sizeOffset_, name.y());
}

// ----------------------------------------------------------------- drawing

int MainWindow::MeasureText(std::string_view text) const {
    return QFontMetrics(listFont_).horizontalAdvance(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// The name is converted for display before it is measured, so the width holds for the text that is
// really drawn.
std::string MainWindow::FittedName(std::string_view bytes, int width) const {
    std::string text = NameForTextLine(bytes);
    FitText([this](std::string_view part) { return MeasureText(part); }, text, width);
    return text;
}

// Makes both texts of a catalog item and brings its figures in the index up to date. It runs
// during painting, so a failure is only noted and the item is drawn with its name and without
// figures.
std::pair<std::string, std::string> MainWindow::CatalogItemTexts(int32_t item) {
    const std::string fileName = catalogList_->Text(item);
    std::string name = CatalogBaseName(fileName);
    CatalogFigures figures;
    try {
        figures = index_->RefreshCatalog(name);
    } catch (const FileException& error) {
        NoteUnreadableCatalog(fileName, error.what());
    }
    const VolumeKilobytes& kilobytes = figures.kilobytes;
    const uint32_t stamp = figures.stamp;
    // Takes the place of a figure that is zero, so that the columns after it stay where they are.
    const std::string blanks(19, ' ');
    std::string columns =
        (kilobytes.sizeKilobytes ? FormatKilobytes64(kilobytes.sizeKilobytes) : blanks) +
        (kilobytes.freeKilobytes ? FormatKilobytes64(kilobytes.freeKilobytes) : blanks);
    // A catalog that could not be read has no stamp: no date, and no time
    // of midnight either.
    if (stamp != 0) {
        // The upper 16 bits of the stamp are the date and the lower 16 the time: 0x239C6000 splits
        // into 0x239C and 0x6000.
        columns += "  " + FormatDate(static_cast<uint16_t>(stamp >> 16)) + "  " +
                   FormatTime(static_cast<uint16_t>(stamp & 0xFFFF));
    }
    return {FittedName(name, Scaled(72)), std::move(columns)};
}

void MainWindow::DrawCatalogItem(ItemCanvas& canvas) {
    auto [name, columns] = CatalogItemTexts(canvas.Index());
    canvas.DrawItemText(name, 0);
    canvas.DrawItemText(columns, Scaled(72));
}

// Item 0 is the root, as ShowTreeAt inserts it last at the front. Below it come the rest of the
// path to currentDir_ and then that directory's children; only children get a mark, "+ " when they
// have subdirectories of their own.
std::pair<std::string, std::string> MainWindow::DirectoryItemTexts(int32_t item) {
    if (!catalog_) return {};
    const int32_t d = dirList_->Value(item);
    const DirTotals& totals = catalog_->Totals();
    // The root is ruled out by its position, so its parent entry cannot make it count as a child
    // of itself.
    const bool child = item != 0 && catalog_->Tree().Parent(d) == currentDir_;
    std::string name =
        d == 0 ? catalog_->RootLabel() : Props().name(catalog_->Dirs()[d]).GetString();
    if (child) name = (totals.subdirCount[d] != 0 ? "+ " : "   ") + name;
    std::string columns = FormatKilobytes64(totals.kilobytes[d]) +
                          SubdirectoryCountColumn(totals.subdirCount[d]) + "  " +
                          FormatNumber(totals.fileCount[d], 2, true) + "    " +
                          FormatDate(totals.newestDate[d]);
    return {FittedName(name, Scaled(78)), std::move(columns)};
}

void MainWindow::DrawDirectoryItem(ItemCanvas& canvas) {
    if (!catalog_) return;
    const int32_t item = canvas.Index();
    const int32_t d = dirList_->Value(item);
    const bool child = item != 0 && catalog_->Tree().Parent(d) == currentDir_;
    // Sets the directories of the path apart from the children; a selected item keeps the
    // selection's colours.
    if (!child && !canvas.Selected()) canvas.UseInvertedGrey();
    auto [name, columns] = DirectoryItemTexts(item);
    canvas.DrawItemText(name, 0);
    canvas.DrawItemText(columns, Scaled(78));
}

// The row is found by position in displayed_, so an item number outside that view gives empty
// texts. The size is left out when the names have taken over its column.
std::pair<std::string, std::string> MainWindow::FileItemTexts(int32_t item) {
    if (item < 0 || item >= displayed_.GetSize()) return {};
    const Row row = displayed_[item];
    const int width = EffectiveNameWidth();
    std::string columns;
    if (width == nameColumnWidth_) columns = FormatNumber64(FullFileSize(row), 3, false) + "  ";
    columns += "  " + FormatDate(static_cast<uint16_t>(Props().date(row).GetInt() & 0xFFFF));
    // A size wider than its column (100,000,000 bytes and up) starts right
    // at the names' edge: the name then ends a blank earlier, so that the
    // two never touch.
    const int leadingBlanks = MeasureText(columns.substr(0, columns.find_first_not_of(' ')));
    // Two or more leading blanks, as in the form without a size, are at least one blank wide and
    // take nothing from the name; with no leading blank the name gives up exactly one.
    const int nameWidth = width - std::max(0, MeasureText(" ") - leadingBlanks);
    return {FittedName(Props().name(row).GetString(), nameWidth), std::move(columns)};
}

std::string MainWindow::ItemToolTip(ListBox& list, int32_t item) {
    std::string full;
    std::string shown;
    if (&list == catalogList_) {
        full = NameForTextLine(CatalogBaseName(catalogList_->Text(item)));
        shown = CatalogItemTexts(item).first;
    } else if (&list == dirList_) {
        if (!catalog_) return {};
        const int32_t d = dirList_->Value(item);
        full = NameForTextLine(d == 0 ? catalog_->RootLabel()
                                      : Props().name(catalog_->Dirs()[d]).GetString());
        shown = DirectoryItemTexts(item).first;
    } else {
        if (item < 0 || item >= displayed_.GetSize()) return {};
        full = NameForTextLine(Props().name(displayed_[item]).GetString());
        shown = FileItemTexts(item).first;
    }
    // Only a name that was cut needs its whole form.
    return shown.find(full) == std::string::npos ? full : std::string();
}

void MainWindow::DrawFileItem(ItemCanvas& canvas) {
    auto [name, columns] = FileItemTexts(canvas.Index());
    canvas.DrawItemText(name, 0);
    // Starts where FileItemTexts stopped fitting the name, so both must use the same width.
    canvas.DrawItemText(columns, EffectiveNameWidth());
}

// Records a failure once per file name and modification time: repainting does not report it again,
// but a file written anew does. A file whose status cannot be read counts with time 0.
void MainWindow::NoteUnreadableCatalog(const std::string& fileName, const std::string& reason) {
    struct stat status;
    const int64_t written = ::stat(fileName.c_str(), &status) == 0 ? status.st_mtime : 0;
    if (!reportedCatalogs_.insert({fileName, written}).second) return;
    pendingReports_.emplace_back(fileName, reason);
    // The first entry starts a timer that fires from the event loop, after painting is over;
    // failures noted until then join the same message. Nothing is started while Start still holds
    // the reports back.
    if (pendingReports_.size() == 1 && !holdingReports_) {
        QTimer::singleShot(0, this, [this] { ReportPendingCatalogs(); });
    }
}

void MainWindow::ReportPendingCatalogs(const std::string& notice) {
    if (holdingReports_) return;
    // The list is emptied before the message opens. Painting goes on behind the message, and what
    // it notes then makes a new list with its own timer.
    auto reports = std::move(pendingReports_);
    pendingReports_.clear();
    std::string text = ShownMessage(notice);
    if (!text.empty() && !reports.empty()) text += "\n\n";
    if (reports.size() == 1) {
        text += "The catalog " + NameForTextLine(reports[0].first) + " cannot be read.\n" +
                ShownMessage(reports[0].second);
    } else if (!reports.empty()) {
        text += "These catalogs cannot be read:";
        for (const auto& [fileName, reason] : reports)
            text += "\n" + CatalogProblemLine(fileName, reason);
    }
    if (text.empty()) return;
    // A notice alone is a warning; as soon as one catalog is named the message is an error.
    ShowMessage(this, text, "Ravlin",
                reports.empty() ? MessageKind::kWarning : MessageKind::kError);
}

// ------------------------------------------------------------ the catalog

void MainWindow::OpenCatalog(const std::string& fileName) {
    // Opening the catalog that is already open does nothing, even if its file has changed. To read
    // it again it must first be closed with an empty name, as RunScan and ReleaseCatalog do.
    if (fileName == openCatalogName_) return;
    // The lists let go before the catalog is destroyed, since their items are numbers into it and
    // files_ and displayed_ are views of its rows. The -1 also makes sure that ShowTreeAt(0) below
    // is not skipped as no change.
    ShowTreeAt(-1);
    ShowFilesOf(-1);
    catalog_.reset();
    openCatalogDirs_ = View();
    openCatalogName_ = fileName;
    if (fileName.empty()) return;
    WaitCursor wait;
    // Taken before the file is read: a file replaced in between is read
    // again when the directory tells of it.
    openCatalogIdentity_ = IdentityOf(fileName);
    try {
        catalog_ = std::make_unique<ravlin::OpenCatalog>(fileName, ".");
    } catch (const FileException& error) {
        // Selecting it again tries again.
        openCatalogName_.clear();
        ShowMessage(this,
                    "The catalog " + NameForTextLine(fileName) + " cannot be read.\n" +
                        ShownMessage(error.what()),
                    "Ravlin", MessageKind::kError);
        return;
    }
    openCatalogDirs_ = catalog_->Dirs();
    const QString title = QString::fromStdString(NameForTextLine(catalog_->Title()));
    if (windowTitle() != title) setWindowTitle(title);
    // A catalog without directories stays open with both lists empty.
    if (catalog_->Dirs().GetSize() > 0) {
        ShowTreeAt(0);
        ShowFilesOf(0);
    }
}

// Fills the directory list with the path from the root to dir, followed by dir's children; -1
// empties it. The children go in first and the path is then put in front from dir upwards. For dir
// 5 under 2 under the root, with children 7 and 9, the list grows from 7 9 to 5 7 9, then 2 5 7 9,
// then 0 2 5 7 9.
void MainWindow::ShowTreeAt(int32_t dir) {
    if (dir == currentDir_) return;
    currentDir_ = dir;
    dirList_->SetRedraw(false);
    dirList_->ResetContent();
    if (dir >= 0 && catalog_) {
        for (int32_t child : catalog_->ChildDirectories(dir)) dirList_->AddItem(child);
        for (int32_t k = dir;;) {
            dirList_->InsertItem(0, k);
            if (k == dir) dirList_->SetCurSel(0);
            // Directory 0 is the root and ends the climb, so every chain of parents has to lead
            // there.
            if (k == 0) break;
            k = catalog_->Tree().Parent(k);
        }
        dirList_->SetCurSel(dirList_->CurSel());
    }
    dirList_->SetRedraw(true);
    dirList_->Invalidate();
}

// Shows the files of dir, or nothing for -1. The same directory again keeps its contents and order
// and only loses the file selection.
void MainWindow::ShowFilesOf(int32_t dir) {
    if (dir != filesDir_) {
        filesDir_ = dir;
        fileList_->SetRedraw(false);
        fileList_->ResetContent();
        if (dir < 0 || !catalog_) {
            files_ = View();
            displayed_ = View();
            leftStatus_->SetText("");
        } else {
            files_ = Props().files(catalog_->Dirs()[dir]).GetView();
            const std::string path = catalog_->DirectoryPath(dir);
            const size_t rootLength = catalog_->DirectoryPath(0).size();
            // Shows the path below the root only: with a root path of /mnt/cd/, the directory
            // /mnt/cd/docs/ appears as docs/. The root itself leaves nothing, and its label is
            // shown instead.
            const std::string below = path.size() > rootLength ? path.substr(rootLength) : "";
            leftStatus_->SetText(below.empty() ? NameForTextLine(catalog_->RootLabel())
                                               : NameForTextLine(below));
            const int32_t count = files_.GetSize();
            // The items carry no value; only their number counts, because drawing looks rows up in
            // displayed_. A new sort order therefore needs no change to the items.
            for (int32_t i = 0; i < count; ++i) fileList_->AddItem(0);
        }
        // Also builds displayed_ from the new files_, keeping key and direction, and so has to
        // come before redrawing is turned on.
        SortFiles(sortKey_, false);
        fileList_->SetRedraw(true);
        fileList_->Invalidate();
    }
    fileList_->SetCurSel(-1);
    NoteSelections();
    UpdateFileStatus();
}

// A new key starts unreversed whatever flip says; the same key reverses only with flip. The menu's
// sort commands pass false, so choosing the current key again changes nothing, while header clicks
// pass true and Reverse passes the current key with true.
void MainWindow::SortFiles(SortKey key, bool flip) {
    if (key != sortKey_) {
        sortKey_ = key;
        sortReversed_ = false;
    } else if (flip) {
        sortReversed_ = !sortReversed_;
    }
    menu_->SetMark(kCommandSortName, key == SortKey::Name);
    menu_->SetMark(kCommandSortSize, key == SortKey::Size);
    menu_->SetMark(kCommandSortDate, key == SortKey::Date);
    menu_->SetMark(kCommandReverse, sortReversed_);
    const char* suffix = sortReversed_ ? " (-)" : " (+)";
    nameHeader_->SetText(std::string("File &name") + (key == SortKey::Name ? suffix : ""));
    sizeHeader_->SetText(std::string("Size") + (key == SortKey::Size ? suffix : ""));
    dateHeader_->SetText(std::string("Date") + (key == SortKey::Date ? suffix : ""));

    WaitCursor wait;
    int32_t remembered = -1;
    const int32_t selected = fileList_->CurSel();
    if (selected >= 0 && selected < displayed_.GetSize()) {
        // The selected file is remembered by its position in the unsorted files_, which sorting
        // does not change, and this must happen before displayed_ is replaced. If item 3 was row 7
        // of files_, the item that is row 7 afterwards gets selected.
        remembered = files_.GetIndexOf(displayed_[selected]);
    }
    displayed_ = FilesInDisplayOrder(files_, sortKey_, sortReversed_);
    fileList_->Invalidate();
    if (remembered >= 0) {
        const int32_t count = displayed_.GetSize();
        for (int32_t i = 0; i < count; ++i) {
            if (files_.GetIndexOf(displayed_[i]) == remembered) {
                fileList_->SetCurSel(i);
                NoteSelections();
                break;
            }
        }
    }
}

// -------------------------------------------------------------- navigation

void MainWindow::OnCatalogSelection() {
    // No selection gives an empty name, which closes the open catalog.
    NoteSelections();
    const int32_t selected = catalogList_->CurSel();
    OpenCatalog(selected >= 0 ? catalogList_->Text(selected) : std::string());
}

// Selecting shows the files but leaves the tree as it is, so filesDir_ may be a child of
// currentDir_; OpenDirectoryItem is what moves the tree.
void MainWindow::OnDirectorySelection() {
    const int32_t selected = dirList_->CurSel();
    ShowFilesOf(selected >= 0 ? dirList_->Value(selected) : -1);
}

// Gives the keyboard an item to start from when the list is entered without a selection.
void MainWindow::OnFileListFocus() {
    if (fileList_->CurSel() < 0 && fileList_->Count() > 0) {
        fileList_->SetCurSel(0);
        NoteSelections();
        UpdateFileStatus();
    }
}

// A child is opened downwards and a path item closes up to its parent, the item above it; the root
// stays. With 0 2 5 7 9 listed and 5 current, opening 7 shows the tree at 7, while opening 5 shows
// it at 2 with 5 among the children. The directory acted on stays selected either way, and one
// without subdirectories only beeps.
void MainWindow::OpenDirectoryItem() {
    const int32_t i = dirList_->CurSel();
    if (i < 0 || !catalog_) return;
    const int32_t v = dirList_->Value(i);
    const bool pathItem = i == 0 || catalog_->Tree().Parent(v) != currentDir_;
    if (catalog_->Totals().subdirCount[v] == 0) {
        MessageBeep();
        return;
    }
    const int32_t target = (pathItem && i > 0) ? dirList_->Value(i - 1) : v;
    ShowTreeAt(target);
    for (int32_t k = dirList_->Count() - 1; k >= 0; --k) {
        if (dirList_->Value(k) == v) {
            dirList_->SetCurSel(k);
            break;
        }
    }
    ShowFilesOf(v);
}

// The selected file's name goes before the number of files. Before the window has started and
// without a catalog, the text is left alone.
void MainWindow::UpdateFileStatus() {
    const int32_t selected = fileList_->CurSel();
    if (selected >= 0 && selected < displayed_.GetSize()) {
        rightStatus_->SetText(NameForTextLine(Props().name(displayed_[selected]).GetString()));
    } else if (filesDir_ >= 0) {
        rightStatus_->SetText(std::to_string(displayed_.GetSize()) + " files");
    } else if (started_ || catalog_) {
        rightStatus_->SetText("");
    }
}

void MainWindow::LaunchSelectedFile() {
    const int32_t selected = fileList_->CurSel();
    if (selected < 0 || selected >= displayed_.GetSize() || !catalog_) {
        MessageBeep();
        return;
    }
    const std::string path =
        catalog_->DirectoryPath(filesDir_) + Props().name(displayed_[selected]).GetString();
    if (!LaunchFile(path)) MessageBeep();
}

// Selects the next item whose name begins with the key, going round the end of the list. Letter
// keys arrive as capitals; they search upwards and ignore the case of the name, while other keys
// search downwards for the exact character. A list of fewer than two items beeps, as does a search
// without a match.
void MainWindow::TypeAhead(int key, ListBox& list) {
    const bool backwards = key >= 'A' && key <= 'Z';
    const int32_t count = list.Count();
    if (count < 2) {
        MessageBeep();
        return;
    }
    auto nameOf = [&](int32_t item) {
        if (&list == dirList_) {
            return catalog_ ? Props().name(catalog_->Dirs()[list.Value(item)]).GetString()
                            : std::string();
        }
        return item < displayed_.GetSize() ? Props().name(displayed_[item]).GetString()
                                           : std::string();
    };
    const int32_t selected = list.CurSel();
    // The selected item itself is not visited, so one that is the sole match leads to a beep.
    const int32_t visits = selected >= 0 ? count - 1 : count;
    for (int32_t step = 0; step < visits; ++step) {
        int32_t item;
        if (selected >= 0) {
            const int32_t distance = step + 1;
            // Adding count keeps the position from going negative: from item 1 of 5, a distance of
            // 3 upwards gives 1 - 3 + 5 = 3.
            item = backwards ? (selected - distance % count + count) % count
                             : (selected + distance) % count;
        } else {
            item = backwards ? count - 1 - step : step;
        }
        const std::string name = nameOf(item);
        // Skips items without a name, whose first character is read below.
        if (name.empty()) continue;
        const bool matches = backwards ? AsciiUpper(name[0]) == static_cast<char>(key)
                                       : static_cast<unsigned char>(name[0]) == key;
        if (!matches) continue;
        list.SetCurSel(item);
        NoteSelections();
        if (&list == dirList_) {
            // The code set the selection, so what the list's callback would do is done here by
            // hand.
            ShowFilesOf(list.Value(item));
        } else {
            UpdateFileStatus();
        }
        return;
    }
    MessageBeep();
}

// Handles Space until a character notification has been seen, and hands printable keys to
// TypeAhead.
void MainWindow::OnListKey(int key, ListBox& list) {
    if (key == Qt::Key_Space) {
        if (!spaceSeenAsCharacter) {
            spaceActedOnKey = true;
            if (&list == dirList_) {
                OpenDirectoryItem();
            } else {
                LaunchSelectedFile();
            }
        }
        return;
    }
    // Keys that type a character take part in the search; navigation,
    // function and modifier keys are left to the list alone.
    if (key > 0x20 && key <= 0xFF) TypeAhead(key, list);
}

// On the first Space the key notification acts and sets spaceActedOnKey, and this call only clears
// it. From the second press on, OnListKey stands aside and the action happens here. Where no
// character notification ever comes, OnListKey goes on acting alone.
bool MainWindow::OnListCharacter(char32_t character, ListBox& list) {
    if (character != U' ') return false;
    spaceSeenAsCharacter = true;
    if (spaceActedOnKey) {
        spaceActedOnKey = false;
        return true;
    }
    if (&list == dirList_) {
        OpenDirectoryItem();
    } else {
        LaunchSelectedFile();
    }
    return true;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The client area follows the window's size; minimizing lays nothing out.
    if (watched == client_ && event->type() == QEvent::Resize && !isMinimized() &&
        laidOut_.isValid()) {
        LayoutControls();
    }
    if (watched == client_ && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The position is in client_'s coordinates, the same as the geometry of its children, so
        // HeaderClick can compare them directly. A click it uses goes no further.
        if (mouse->button() == Qt::LeftButton && HeaderClick(mouse->position().toPoint())) {
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool MainWindow::HeaderClick(const QPoint& position) {
    auto hit = [&](QWidget* widget) {
        // The hidden Size header keeps a rectangle that can lie over the names' part, so an
        // invisible header must not count as hit.
        return widget->isVisible() && widget->geometry().contains(position);
    };
    if (hit(nameHeader_)) {
        SortFiles(SortKey::Name, true);
    } else if (hit(sizeHeader_)) {
        SortFiles(SortKey::Size, true);
    } else if (hit(dateHeader_)) {
        SortFiles(SortKey::Date, true);
    } else if (hit(icons_[0]) || hit(icons_[1]) || hit(icons_[2])) {
        ShowAbout();
    } else {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- commands

void MainWindow::RunCommand(int command) {
    // The scope object lives until the command has returned, including the time its dialogs are
    // open, so it has to stay the first statement.
    CommandScope scope(*this);
    switch (command) {
        case kCommandSortName:
            SortFiles(SortKey::Name, false);
            break;
        case kCommandSortSize:
            SortFiles(SortKey::Size, false);
            break;
        case kCommandSortDate:
            SortFiles(SortKey::Date, false);
            break;
        case kCommandReverse:
            SortFiles(sortKey_, true);
            break;
        case kCommandExit:
            // The same way out as closeEvent, so the placement is saved here too.
            done(1);
            break;
        case kCommandFind:
        case kCommandFindKey:
            RunFindCommand(*this, criteria_);
            break;
        case kCommandFindNext:
            RunFindNext(*this, criteria_);
            break;
        case kCommandFindPrev:
            RunFindPrev(*this, criteria_);
            break;
        case kCommandFindDuplicates:
            ShowDupesWindow(*this);
            break;
        case kCommandExport:
            Export();
            break;
        case kCommandSpaceMap:
            // The pointer is null when no catalog is open.
            ShowSpaceMap(*this, *this, catalog_.get());
            break;
        case kCommandIntroduction:
            ShowIntroduction();
            break;
        case kCommandAbout:
            ShowAbout();
            break;
        case kCommandScanDisk:
            RunScan(false);
            break;
        case kCommandRescan:
            RunScan(true);
            break;
        default:
            break;
    }
}

// A rescan needs a selected catalog; a plain scan also works without one and then starts with an
// empty name. The catalog list keeps its selection while the catalog is closed, so
// ShowSelectedCatalog can open it again.
void MainWindow::RunScan(bool rescan) {
    const int32_t selected = catalogList_->CurSel();
    if (rescan && selected < 0) return;
    const std::string name =
        selected >= 0 ? CatalogBaseName(catalogList_->Text(selected)) : std::string();
    // Nothing may show or read a catalog while it is being replaced.
    OpenCatalog(std::string());
    RunScanDialog(this, this, name, rescan);
}

// Lets go of a file only if it is the open one; other names leave the window unchanged.
void MainWindow::ReleaseCatalog(const std::string& fileName) {
    if (fileName == openCatalogName_) OpenCatalog(std::string());
}

// Reads the directory again and selects selectName, given without its extension. An empty or
// unknown name leaves no catalog selected, and the open one is closed. A catalog still open under
// the selected name is not read again, so a replaced file has to be released first.
void MainWindow::CatalogsChanged(const std::string& selectName) {
    catalogList_->SetRedraw(false);
    catalogList_->ResetContent();
    FillCatalogList();
    if (!selectName.empty()) {
        catalogList_->SetCurSel(catalogList_->FindStringExact(-1, selectName + kCatalogExtension));
    }
    catalogList_->SetRedraw(true);
    catalogList_->Invalidate();
    OnCatalogSelection();
}

void MainWindow::ShowSelectedCatalog() {
    OnCatalogSelection();
    // Paints at once instead of waiting for the event loop, so the result is seen even if the
    // caller keeps working.
    repaint();
}

void MainWindow::Export() {
    if (catalogList_->CurSel() < 0 || !catalog_) return;
    ExportCatalogListing(this, *catalog_, catalog_->Title());
}

void MainWindow::ShowIntroduction() {
    // The dialog lives on the stack, so RunDialog must not return before it is closed.
    IntroductionDialog dialog(this);
    RunDialog(dialog);
}

void MainWindow::ShowAbout() {
    AboutDialog dialog(this);
    RunDialog(dialog);
}

// ------------------------------------------------------------- Find's host

void MainWindow::ShowHit(int32_t catalog, const View&, int32_t dir, int32_t file) {
    // Here catalog and file are positions in the lists, file in the present sort order, while dir
    // is a directory number. A negative file means that the directory itself is the hit.
    catalogList_->SetCurSel(catalog);
    OpenCatalog(catalogList_->Text(catalog));
    ShowTreeAt(dir);
    ShowFilesOf(dir);
    // Follows ShowFilesOf, which clears the file selection.
    if (file >= 0) fileList_->SetCurSel(file);
    NoteSelections();
    UpdateFileStatus();
    // For a directory hit the focus must not go to the file list, since OnFileListFocus would then
    // select the first file. For a file hit the selection is already set, so the focus leaves it
    // alone.
    if (file >= 0)
        fileList_->setFocus();
    else
        dirList_->setFocus();
    fileList_->UpdateNow();
}

void MainWindow::ShowCatalogSelection() {
    // Returns the list to the position noted last and opens nothing.
    catalogList_->SetCurSel(selectedCatalog_);
}

}  // namespace ravlin
