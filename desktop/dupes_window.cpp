/*
 * Searches the host's catalogs for files and directories that occur more than once and lists the
 * copies in groups, from which the main window can be taken to a copy. Run feeds each catalog to a
 * finder of its own and hands it to finder_ only when the search is complete; the list's rows,
 * their texts and the jump to a copy are all derived from that result. While a search runs,
 * Progress pumps events, so other methods can be entered in the middle of Run. They then only set
 * flags that the search looks at later. rows_ and stamps_ index into finder_, so the three are
 * cleared and filled together.
 */
#include "desktop/dupes_window.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <exception>
#include <utility>

#include "catalog/catalog.h"
#include "catalog/display_format.h"
#include "catalog/number64.h"
#include "desktop/dialog_layout.h"
#include "desktop/window_find.h"
#include "platform/posix/names.h"
#include "platform/qt/controls.h"
#include "platform/qt/feedback.h"
#include "platform/qt/list_box.h"
#include "platform/qt/metrics.h"
#include "platform/qt/modal.h"
#include "platform/qt/pump.h"
#include "text/ascii.h"

namespace ravlin {
namespace {

constexpr const char* kCaption = "Find Duplicates";

// A search runs the pending events at most this often: Stop and painting
// answer at once, and the pumping costs the search next to nothing.
constexpr int64_t kPumpIntervalMilliseconds = 25;

// The steady clock keeps a change of the system time from stalling or hurrying the pumping.
int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Number(uint64_t value) {
    return FormatNumber64(value, 0, false);
}

// What a search compares, as the status line says it.
const char* Compared(DuplicateMatch by) {
    // The last case leaves the switch for the final return, so the function has a text to return
    // on every path.
    switch (by) {
        case DuplicateMatch::kNameSize:
            return "names and sizes";
        case DuplicateMatch::kSize:
            return "sizes";
        case DuplicateMatch::kNameSizeDate:
            break;
    }
    return "names, sizes and dates";
}

}  // namespace

// The host's window is the parent: Qt deletes this window along with it, and ShowDupesWindow finds
// it again among the children.
DupesWindow::DupesWindow(WindowFindHost& host) : QDialog(&host.Window()), host_(host) {
    setObjectName("DupesWindow");
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    const DialogUnits units = DialogUnits::FromFont(font());

    onlyThisCatalog_ = new QCheckBox(this);
    PlaceControl(*onlyThisCatalog_, units, 6, 7, 150, 10);

    match_ = new QComboBox(this);
    // The order of these items has to match kMatches in Run, which picks the comparison by index.
    match_->addItem("Name, size and date");
    match_->addItem("Name and size");
    match_->addItem("Size only");
    matchLabel_ = new StaticText("&Match:", this);
    matchLabel_->SetBuddy(match_);
    PlaceControl(*matchLabel_, units, 6, 24, 30, 8);
    PlaceControl(*match_, units, 38, 22, 92, 12);

    atLeast_ = new QLineEdit(this);
    // Nine digits bound the figure Run computes: 999999999 times 1000 is far below the 64-bit
    // limit.
    atLeast_->setMaxLength(9);
    atLeastLabel_ = new StaticText("At &least (x 1000):", this);
    atLeastLabel_->SetBuddy(atLeast_);
    PlaceControl(*atLeastLabel_, units, 138, 24, 66, 8);
    PlaceControl(*atLeast_, units, 206, 22, 40, 12);

    find_ = new QPushButton("&Find", this);
    find_->setDefault(true);
    close_ = new QPushButton("Close", this);
    connect(find_, &QPushButton::clicked, this, [this] { Run(); });
    connect(close_, &QPushButton::clicked, this, [this] { close(); });

    list_ = new ListBox(ListBox::Kind::kValues, this);
    list_->SetItemHeight(QFontMetrics(list_->font()).height() + 2);
    list_->SetDrawItem([this](ItemCanvas& canvas) { DrawRow(canvas); });
    // The current item's index serves directly as an index into rows_, because FillList adds one
    // item per row in the same order.
    list_->SetOnSelectionChange([this] { ShowCopy(list_->CurSel()); });
    list_->SetOnDoubleClick([this] { BringCopyForward(); });
    status_ = new StaticText("", this, false);
    const char* headings[4] = {"Catalog", "Size", "Date", "Path"};
    for (int i = 0; i < 4; ++i) headers_[i] = new StaticText(headings[i], this, false);

    setTabOrder(onlyThisCatalog_, match_);
    setTabOrder(match_, atLeast_);
    setTabOrder(atLeast_, find_);
    setTabOrder(find_, close_);
    setTabOrder(close_, list_);

    setMinimumSize(units.X(310), units.Y(120));
    resize(units.X(380), units.Y(220));
    // The columns are measured first because LayoutControls places the headers by them.
    // MeasureColumns places them too, but the list has no final position until the layout is done.
    MeasureColumns();
    LayoutControls();
    FollowSelectedCatalog();
}

DupesWindow::~DupesWindow() = default;

void DupesWindow::LayoutControls() {
    const DialogUnits units = DialogUnits::FromFont(font());
    const int right = width() - units.X(6);
    find_->setGeometry(right - units.X(50), units.Y(6), units.X(50), units.Y(14));
    close_->setGeometry(right - units.X(50), units.Y(24), units.X(50), units.Y(14));
    const int top = units.Y(51);
    const int statusHeight = units.Y(10);
    const int bottom = height() - units.Y(4) - statusHeight;
    // The list takes the height left above the status line; in a window too low for that it still
    // gets one pixel.
    list_->setGeometry(units.X(6), top, right - units.X(6), std::max(bottom - top - units.Y(2), 1));
    status_->setGeometry(units.X(6), bottom, right - units.X(6), statusHeight);
    PlaceHeaders();
}

void DupesWindow::PlaceHeaders() {
    // Over the columns as DrawRow draws them (ItemCanvas::DrawItemText
    // starts 2 pixels into the item).
    const int left = list_->x() + list_->viewport()->x() + 2;
    const int y = list_->y() - headers_[0]->sizeHint().height() - 1;
    // The size heading ends where the figures end, so its left edge is found by subtracting its
    // width: with sizeRight 200 and a heading 30 wide it starts at 170.
    const int xs[4] = {columns_.catalogLeft, columns_.sizeRight - headers_[1]->sizeHint().width(),
                       columns_.dateLeft, columns_.pathLeft};
    for (int i = 0; i < 4; ++i) {
        headers_[i]->adjustSize();
        headers_[i]->move(left + xs[i], y);
    }
}

// Computes the column edges from left to right, each from the one before. With a catalog column
// starting at 8, names 60 wide, a gap of 16 and sizes 50 wide, sizes end at 134, dates start at
// 150 and, for dates 70 wide, paths start at 236. Without a result the headings, a zero size and
// the dates set the widths.
void DupesWindow::MeasureColumns() {
    const QFontMetrics metrics(list_->font());
    auto width = [&](const std::string& text) {
        return metrics.horizontalAdvance(
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    };
    int catalogWidth = width("Catalog");
    uint64_t largest = 0;
    if (finder_) {
        for (int32_t c = 0; c < finder_->CatalogCount(); ++c)
            catalogWidth = std::max(catalogWidth, width(NameForTextLine(finder_->CatalogName(c))));
        for (const DuplicateGroup& group : finder_->Groups())
            largest = std::max(largest, group.size);
    }
    // The widest date of the date format in use: every month, two-digit days.
    int dateWidth = width("Date");
    // The date is packed with the years since 1980 from bit 9 up, the month from bit 5 and the day
    // in the low five bits. January 28, 2028 is 48 * 512 + 32 + 28 = 24636.
    for (int month = 1; month <= 12; ++month)
        dateWidth = std::max(
            dateWidth,
            width(FormatDate(static_cast<uint16_t>((2028 - 1980) << 9 | month << 5 | 28))));
    const int gap = width("    ");
    columns_.catalogLeft = width("  ");
    columns_.sizeRight =
        columns_.catalogLeft + catalogWidth + gap + std::max(width(Number(largest)), width("Size"));
    columns_.dateLeft = columns_.sizeRight + gap;
    columns_.pathLeft = columns_.dateLeft + dateWidth + gap;
    PlaceHeaders();
}

void DupesWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayoutControls();
}

void DupesWindow::FollowSelectedCatalog() {
    // Run has already chosen its catalogs, and SetRunning has the check box disabled, so a running
    // search keeps the selection it started with.
    if (running_) return;
    const int32_t selected = host_.SelectedCatalog();
    selectedCatalog_ = selected >= 0 ? host_.CatalogItem(selected) : std::string();
    // The upper case is for the caption only; selectedCatalog_ keeps the name as listed, because
    // Run reads the file by it.
    const std::string name = UpperCaseAscii(CatalogBaseName(selectedCatalog_));
    const std::string caption = selectedCatalog_.empty()
                                    ? "&Only search in the selected catalog"
                                    : "&Only search in '" + NameForTextLine(name) + "'";
    onlyThisCatalog_->setText(QString::fromStdString(caption));
    // Disabling the box does not uncheck it, which is why Run also tests that a catalog is
    // selected.
    onlyThisCatalog_->setEnabled(!selectedCatalog_.empty());
}

// The Find button stays enabled during a search because it becomes Stop; the inputs are locked so
// that they keep showing what is being searched.
void DupesWindow::SetRunning(bool running) {
    running_ = running;
    find_->setText(running ? "&Stop" : "&Find");
    onlyThisCatalog_->setEnabled(!running && !selectedCatalog_.empty());
    match_->setEnabled(!running);
    atLeast_->setEnabled(!running);
}

// Called by the finder as it works; returning false asks it to give up.
bool DupesWindow::Progress(uint64_t done, uint64_t total) {
    const int64_t now = NowMilliseconds();
    // Calls that come too soon skip the pumping but still report a stop requested earlier.
    if (now - lastPumpTicks_ < kPumpIntervalMilliseconds) return !stopRequested_;
    lastPumpTicks_ = now;
    // A total of 0 would divide by zero. The division rounds down, so 2 of 3 shows as 66%.
    const uint64_t percent = total == 0 ? 0 : done * 100 / total;
    status_->SetText(stage_ + ": " + std::to_string(percent) + "%");
    // A quit, or the main window closed meanwhile, ends the search too.
    if (!PumpMessagesFor(*this) || !host_.Window().isVisible()) stopRequested_ = true;
    return !stopRequested_;
}

void DupesWindow::Run() {
    // During a search this is the Stop button, clicked while Progress pumps events, so this call
    // is nested in the Run that searches. It may only set the flag; going on would start a second
    // search inside the first.
    if (running_) {
        stopRequested_ = true;
        return;
    }
    std::vector<std::string> files;
    if (onlyThisCatalog_->isChecked() && !selectedCatalog_.empty()) {
        files.push_back(selectedCatalog_);
    } else {
        // The names are copied before any events are pumped, so a change in the host's list during
        // the search does not disturb the loop over them.
        for (int32_t i = 0; i < host_.CatalogCount(); ++i) files.push_back(host_.CatalogItem(i));
    }
    static constexpr DuplicateMatch kMatches[] = {DuplicateMatch::kNameSizeDate,
                                                  DuplicateMatch::kNameSize, DuplicateMatch::kSize};
    // A combo box without a current item gives -1, which the clamp turns into the first entry.
    const DuplicateMatch by = kMatches[std::clamp(match_->currentIndex(), 0, 2)];
    // As Find's sizes: thousands of bytes, a text that is not a number reads 0.
    const std::string atLeastText = atLeast_->text().toStdString();
    uint64_t atLeast = 0;
    // "25" grows from 2 to 25 and becomes 25000 bytes below; "2x" and an empty text both give 0,
    // which sets no lower limit.
    for (char c : atLeastText) {
        if (c < '0' || c > '9') {
            atLeast = 0;
            break;
        }
        atLeast = atLeast * 10 + static_cast<uint64_t>(c - '0');
    }
    atLeast *= 1000;

    // The old result goes before the search pumps events, so a repaint or a click meanwhile finds
    // no finder_ and no rows. A search that is stopped therefore leaves the list empty.
    finder_.reset();
    stamps_.clear();
    rows_.clear();
    list_->ResetContent();
    if (files.empty()) {
        status_->SetText("There are no catalogs to search.");
        MessageBeep();
        return;
    }

    SetRunning(true);
    stopRequested_ = false;
    lastPumpTicks_ = 0;
    // Kept local until the search is complete, so that events handled meanwhile never see a
    // half-filled result.
    auto finder = std::make_unique<DuplicateFinder>(by, atLeast);
    std::vector<Stamp> stamps;
    std::vector<std::string> unreadable;
    std::string failure;
    const DuplicateProgress progress = [this](uint64_t done, uint64_t total) {
        return Progress(done, total);
    };
    bool complete = true;
    try {
        for (std::size_t i = 0; i < files.size() && complete; ++i) {
            const std::string& file = files[i];
            stage_ = "Reading " + NameForTextLine(CatalogBaseName(file)) + " (" +
                     std::to_string(i + 1) + " of " + std::to_string(files.size()) + ")";
            // The stamp is taken before reading: a catalog replaced meanwhile
            // counts as changed.
            Stamp stamp;
            struct stat status;
            if (::stat(file.c_str(), &status) == 0) stamp = {status.st_size, status.st_mtim};
            CatalogViews views;
            // A catalog that cannot be read is noted and the search goes on with the next. Only
            // the reading is covered here: a DuplicateLimitError from Add or Find reaches the
            // outer handler and ends the search.
            try {
                views = ReadCatalogViews(file);
            } catch (const std::exception& error) {
                unreadable.push_back(NameForTextLine(file) + ": " + error.what());
                continue;
            }
            complete = finder->Add(file, std::move(views), progress);
            // One stamp is kept for each catalog added, in the same order, since ShowCopy looks it
            // up by the copy's catalog number. The unreadable ones skip both steps and so leave no
            // hole.
            if (complete) stamps.push_back(stamp);
        }
        if (complete) {
            stage_ = "Grouping the copies";
            complete = finder->Find(progress);
        }
    } catch (const DuplicateLimitError& error) {
        complete = false;
        failure = error.what();
    }
    SetRunning(false);
    // A search that was stopped or hit a limit shows no partial groups; they are discarded with
    // the local finder.
    if (complete) {
        finder_ = std::move(finder);
        stamps_ = std::move(stamps);
        FillList();
        uint64_t copies = 0;
        uint64_t extra = 0;
        // Groups of 3 and 2 copies are reported as 2 groups with 5 copies.
        for (const DuplicateGroup& group : finder_->Groups()) {
            copies += group.count;
            extra += group.extra;
        }
        const std::size_t groups = finder_->Groups().size();
        status_->SetText(groups == 0
                             ? std::string("No duplicates found (") + Compared(by) + " compared)."
                             : Number(groups) + (groups == 1 ? " group, " : " groups, ") +
                                   Number(copies) + " copies, " + Number(extra) +
                                   " bytes in the extra copies; " + Compared(by) +
                                   " compared, not the contents");
    } else {
        status_->SetText(failure.empty() ? "Stopped." : "Stopped: " + failure + ".");
    }
    if (!unreadable.empty()) {
        std::string text = unreadable.size() == 1 ? "This catalog could not be searched:\n"
                                                  : "These catalogs could not be searched:\n";
        for (const std::string& line : unreadable) text += "\n" + line;
        ShowMessage(this, text, kCaption, MessageKind::kWarning);
    }
    // Carries out a close that closeEvent put off. By now running_ is false, so the second attempt
    // goes through; the flag is cleared first so that a later search does not close the window.
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        close();
    }
}

// Each group becomes a heading row, marked by copy -1, followed by one row per copy. Groups of 2
// and 3 copies give seven rows, with the headings at 0 and 3. finder_ has to be set before the
// call.
void DupesWindow::FillList() {
    rows_.clear();
    const std::vector<DuplicateGroup>& groups = finder_->Groups();
    // The new catalog names and sizes can widen the columns, so they are measured before the rows
    // are drawn.
    MeasureColumns();
    for (uint32_t g = 0; g < groups.size(); ++g) {
        rows_.push_back({g, -1});
        for (uint32_t i = 0; i < groups[g].count; ++i)
            rows_.push_back({g, static_cast<int32_t>(i)});
    }
    // Redrawing is held back while the items are added and has to be switched on again before the
    // list is invalidated.
    list_->SetRedraw(false);
    list_->ResetContent();
    for (std::size_t row = 0; row < rows_.size(); ++row) list_->AddItem(static_cast<int32_t>(row));
    list_->SetRedraw(true);
    list_->Invalidate();
}

// The number of texts tells DrawRow the kind of row: one for a group's heading, four for a copy,
// none for a row outside the result.
std::vector<std::string> DupesWindow::RowTexts(int32_t row) const {
    if (!finder_ || row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return {};
    const DuplicateGroup& group = finder_->Groups()[rows_[row].group];
    if (rows_[row].copy < 0) {
        const std::string copies = Number(group.count) + " copies";
        const std::string each = group.directories
                                     ? " of a directory of " + Number(group.size) + " bytes"
                                     : " of " + Number(group.size) + " bytes";
        return {copies + each + ", " + Number(group.extra) + " bytes in the extra copies"};
    }
    const DuplicateCopy copy = finder_->Copy(group, static_cast<uint32_t>(rows_[row].copy));
    // A copy that is a directory has a negative file index and gets an empty date, which keeps the
    // path in fourth place.
    return {NameForTextLine(finder_->CatalogName(copy.catalog)), Number(copy.size),
            copy.file >= 0 ? FormatDate(copy.date) : std::string(),
            NameForTextLine(finder_->CopyPath(copy))};
}

void DupesWindow::DrawRow(ItemCanvas& canvas) {
    const std::vector<std::string> texts = RowTexts(canvas.Index());
    if (texts.size() == 1) {
        // A group's heading.
        if (!canvas.Selected()) canvas.UseInvertedGrey();
        canvas.DrawItemText(texts[0], 0);
        return;
    }
    if (texts.size() != 4) {
        canvas.DrawItemText("", 0);
        return;
    }
    canvas.DrawItemText("", 0);
    canvas.DrawItemText(texts[0], columns_.catalogLeft);
    // Sizes are right-aligned: with sizeRight at 134, a text 40 wide starts at 94.
    canvas.DrawItemText(texts[1], columns_.sizeRight - canvas.TextWidth(texts[1]));
    canvas.DrawItemText(texts[2], columns_.dateLeft);
    canvas.DrawItemText(texts[3], columns_.pathLeft);
}

// Takes the main window to the copy in this row and returns whether it did. It runs on each change
// of the selection, so a heading row returns false without a message.
bool DupesWindow::ShowCopy(int32_t row) {
    if (!finder_ || row < 0 || static_cast<std::size_t>(row) >= rows_.size() || rows_[row].copy < 0)
        return false;
    const DuplicateGroup& group = finder_->Groups()[rows_[row].group];
    const DuplicateCopy copy = finder_->Copy(group, static_cast<uint32_t>(rows_[row].copy));
    const std::string& file = finder_->CatalogFile(copy.catalog);
    int32_t item = -1;
    // The catalog is looked up by file name because its place in the host's list may have changed
    // since the search.
    for (int32_t i = 0; i < host_.CatalogCount() && item < 0; ++i) {
        if (host_.CatalogItem(i) == file) item = i;
    }
    // The rows found belong to the catalog as it was read: a catalog
    // rescanned or removed since may hold something else there.
    const Stamp& then = stamps_[copy.catalog];
    struct stat status;
    // A file that cannot be examined counts as changed, as does any difference in size or in the
    // time of writing, down to the nanosecond.
    const bool same = ::stat(file.c_str(), &status) == 0 && status.st_size == then.size &&
                      status.st_mtim.tv_sec == then.written.tv_sec &&
                      status.st_mtim.tv_nsec == then.written.tv_nsec;
    if (item < 0 || !same) {
        ShowMessage(this,
                    "The catalog " + NameForTextLine(CatalogBaseName(file)) +
                        " has changed since the search, or is gone.\nPress Find to search again.",
                    kCaption, MessageKind::kWarning);
        return false;
    }
    // These are the directories as the search read them, and the copy's indexes hold for them.
    const View& dirs = finder_->CatalogDirs(copy.catalog);
    int32_t shown = -1;
    if (copy.file >= 0) {
        // The main window lists the files in its display order.
        const View files = Props().files(dirs[copy.dir]).GetView();
        const View ordered = FilesInDisplayOrder(files, host_.SortProperty(), host_.SortReversed());
        // copy.file is a row of the unsorted files, while the host needs the position in its
        // sorted list. Each sorted row is traced back to its unsorted index: if file 5 sorts
        // first, shown is 0.
        for (int32_t i = 0; i < ordered.GetSize() && shown < 0; ++i) {
            if (files.GetIndexOf(ordered[i]) == copy.file) shown = i;
        }
        if (shown < 0) {
            MessageBeep();
            return false;
        }
    }
    // For a directory copy shown is still -1, meaning that no file is to be picked out.
    host_.ShowHit(item, dirs, copy.dir, shown);
    return true;
}

void DupesWindow::BringCopyForward() {
    // Without a copy to show, this window stays in front, where its warning appeared.
    if (!ShowCopy(list_->CurSel())) return;
    host_.Window().raise();
    host_.Window().activateWindow();
}

void DupesWindow::keyPressEvent(QKeyEvent* event) {
    // Enter in the list shows the copy rather than searching again.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Left to the dialog, Enter would press the default button, Find. During a search it does go
    // there, and the same button then means Stop.
    if (enter && list_->hasFocus() && !running_) {
        BringCopyForward();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Escape arrives here. In a search it stops the search and leaves the window open, whereas closing
// the window also closes it afterwards.
void DupesWindow::reject() {
    if (running_) {
        stopRequested_ = true;
        return;
    }
    QDialog::reject();
}

void DupesWindow::closeEvent(QCloseEvent* event) {
    if (running_) {
        // The search must unwind first; the window closes when it has.
        stopRequested_ = true;
        closeAfterRun_ = true;
        // If the event were accepted, Qt would hide the window while Run is still at work further
        // up the call stack.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Keeps one window per host: closing only hides it, so a later call finds it again with its last
// result still listed.
DupesWindow& ShowDupesWindow(WindowFindHost& host) {
    auto* window = host.Window().findChild<DupesWindow*>(QString(), Qt::FindDirectChildrenOnly);
    const bool made = window == nullptr;
    if (made) window = new DupesWindow(host);
    window->FollowSelectedCatalog();
    window->show();
    window->raise();
    window->activateWindow();
    if (made) {
        // The first search starts from the event loop, after the caller has returned. The window
        // is the timer's context, so nothing runs if it is destroyed before then.
        QTimer::singleShot(0, window, [window] {
            // The test for a running search matters because calling Run during one would stop it.
            if (!window->Running() && window->Result() == nullptr) window->Run();
        });
    }
    return *window;
}

}  // namespace ravlin
