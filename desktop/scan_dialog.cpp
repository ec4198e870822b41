/*
 * Drives a modal dialog that turns a name and a root directory into a saved catalog file, or
 * deletes one. Edits of the name restart a one-shot timer; the lookup it triggers sets
 * catalogExists_, catalogFile_ and recordedRoot_, from which UpdateButtons derives the enabled and
 * the default buttons. Add, Update and the automatic re-scan go through ScanAndSave, which blocks
 * the caller while Report pumps events, so the dialog's own handlers can run in the middle of a
 * scan. Those handlers stop it by clearing scanning_, which Report hands back to the scanner. What
 * was last read or written stays in known_ until the file's identity changes.
 */
#include "desktop/scan_dialog.h"

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "catalog/catalog.h"
#include "catalog/number64.h"
#include "desktop/dialog_layout.h"
#include "desktop/filtered_edit.h"
#include "engine/engine.h"
#include "platform/posix/catalog_name.h"
#include "platform/posix/names.h"
#include "platform/posix/root_path.h"
#include "platform/qt/feedback.h"
#include "platform/qt/modal.h"
#include "platform/qt/pump.h"
#include "scan/catalog_writer.h"
#include "text/ascii.h"

namespace ravlin {
namespace {

constexpr const char* kCaption = "Catalog Scan Disk";
constexpr const char* kBrowseText = "&Browse...";
constexpr int kNameSettleMilliseconds = 500;
constexpr int64_t kStatusIntervalMilliseconds = 250;
// Events are pumped at most this often during a scan: often enough that
// Abort and painting answer at once, rarely enough that they cost the scan
// nothing when it takes thousands of directories a second.
constexpr int64_t kPumpIntervalMilliseconds = 10;

// The length is passed along, so a NUL inside the text does not cut it short; bytes that are not
// valid UTF-8 become replacement characters.
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Taken from the steady clock, so setting the system time cannot stretch or skip an interval. Only
// the difference of two values means anything.
int64_t Ticks() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// stat follows symbolic links, so a link to a directory counts as one; a failed stat, whatever its
// cause, counts as no directory.
bool IsDirectory(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

// The controls and connections must be complete before NameChange at the end: its lookup may set
// the root's text, which calls OnRootChanged and through it UpdateButtons, and that touches the
// five buttons.
ScanDialog::ScanDialog(ScanDialogHost* host, const std::string& catalogName, bool rescan,
                       QWidget* owner)
    : QDialog(owner), host_(host), rescan_(rescan), catalogName_(catalogName) {
    setWindowTitle(kCaption);
    const DialogUnits units = DialogUnits::FromFont(font());
    setFixedSize(units.X(279), units.Y(76));

    name_ = new FilteredEdit(false, this);
    PlaceControl(*name_, units, 32, 6, 110, 12);
    auto* nameLabel = new StaticText("&Name:", this);
    nameLabel->SetBuddy(name_);
    PlaceControl(*nameLabel, units, 6, 8, 25, 8);

    root_ = new QLineEdit(this);
    PlaceControl(*root_, units, 32, 22, 180, 12);
    auto* rootLabel = new StaticText("R&oot:", this);
    rootLabel->SetBuddy(root_);
    PlaceControl(*rootLabel, units, 6, 24, 25, 8);

    browse_ = new QPushButton(kBrowseText, this);
    PlaceControl(*browse_, units, 218, 21, 55, 14);

    // Prompts, the last change, and the directory being scanned; paths may
    // hold "&", so no mnemonics.
    status_ = new StaticText("", this, false);
    PlaceControl(*status_, units, 6, 40, 267, 9);

    add_ = new QPushButton("&Add", this);
    PlaceControl(*add_, units, 6, 56, 50, 14);
    update_ = new QPushButton("&Update", this);
    PlaceControl(*update_, units, 62, 56, 50, 14);
    remove_ = new QPushButton("&Remove", this);
    PlaceControl(*remove_, units, 118, 56, 50, 14);
    ok_ = new QPushButton("OK", this);
    PlaceControl(*ok_, units, 223, 56, 50, 14);

    // The dialog decides which button is the default; a button must not
    // take that over just because it has the focus.
    for (QPushButton* button : {browse_, add_, update_, remove_, ok_})
        button->setAutoDefault(false);

    setTabOrder(name_, root_);
    setTabOrder(root_, browse_);
    setTabOrder(browse_, add_);
    setTabOrder(add_, update_);
    setTabOrder(update_, remove_);
    setTabOrder(remove_, ok_);

    // Only the user's edits of the name restart the lookup; the lookup itself
    // writes back the name as the file system spells it.
    connect(name_, &QLineEdit::textEdited, this, &ScanDialog::OnNameEdited);
    // textChanged, not textEdited: the lookup, Browse and the normalising set this text from code
    // too, and the Update caption and the buttons must follow those changes as well.
    connect(root_, &QLineEdit::textChanged, this, &ScanDialog::OnRootChanged);
    root_->installEventFilter(this);
    connect(browse_, &QPushButton::clicked, this, &ScanDialog::OnBrowse);
    connect(add_, &QPushButton::clicked, this, &ScanDialog::OnAddOrUpdate);
    connect(update_, &QPushButton::clicked, this, &ScanDialog::OnAddOrUpdate);
    connect(remove_, &QPushButton::clicked, this, &ScanDialog::OnRemove);
    connect(ok_, &QPushButton::clicked, this, &ScanDialog::accept);

    name_->SetText(catalogName_);
    // Looks the preset name up at once instead of after the delay, so that RunRescan already finds
    // catalogExists_ and the recorded root in place.
    NameChange(false);
    UpdateButtons(false);
    name_->setFocus();

    if (rescan_) {
        setWindowTitle("Re-scanning disk...");
        // Only the upper part shows: the bottom edge at the top of the
        // button row.
        setFixedSize(width(), ok_->geometry().top());
        // A zero timer fires only from an event loop, so the scan starts after the constructor has
        // returned and exec() is running; the done() that ends RunRescan then has a loop to leave.
        QTimer::singleShot(0, this, &ScanDialog::RunRescan);
    }
}

ScanDialog::~ScanDialog() = default;

// UTF-8, for comparing with recordedRoot_ and for normalising. ScanAndSave takes the root in the
// file system's encoding instead, because it goes on to open it.
std::string ScanDialog::RootText() const {
    return root_->text().toUtf8().toStdString();
}

// An existing catalog keeps the spelling found on disk, so an update replaces that very file
// rather than making a second one that differs in letter case. A new one gets the typed name plus
// the extension.
std::string ScanDialog::CatalogFile() const {
    return catalogExists_ ? catalogFile_ : catalogName_ + kCatalogExtension;
}

// The change time is part of the identity because a rewrite may keep the size, and even the inode;
// it is compared down to the nanosecond. Gives nothing when stat fails.
std::optional<ScanDialog::FileIdentity> ScanDialog::IdentityOf(const std::string& file) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// Returns a pointer into known_, valid only until known_ is next set or reset. Asking for another
// file leaves the kept record alone; a changed identity drops it.
const CatalogRecord* ScanDialog::KnownRecord(const std::string& file) {
    if (!known_ || known_->file != file) return nullptr;
    // An empty optional never equals a value, so a file that has been deleted counts as changed
    // too.
    if (IdentityOf(file) != known_->identity) {
        known_.reset();
        return nullptr;
    }
    return &known_->record;
}

// Takes the identity as the file stands now, so it must be called right after the read or write
// that produced the record. If the file cannot be found, the older record is dropped rather than
// kept for a wrong file.
void ScanDialog::Remember(const std::string& file, CatalogRecord record) {
    const std::optional<FileIdentity> identity = IdentityOf(file);
    if (!identity) {
        known_.reset();
        return;
    }
    known_ = KnownCatalog{file, *identity, std::move(record)};
}

// The full text stays in statusText_, and becomes the tooltip only when the line had to be
// shortened; an empty tooltip removes one left from an earlier, longer text.
void ScanDialog::ShowStatus(const std::string& text) {
    statusText_ = text;
    // A long path keeps its start and its end.
    const QFontMetrics metrics(status_->font());
    const QString elided = metrics.elidedText(FromUtf8(text), Qt::ElideMiddle, status_->width());
    status_->SetText(elided.toUtf8().toStdString());
    status_->setToolTip(elided == FromUtf8(text) ? QString() : FromUtf8(text));
}

// ------------------------------------------------------------ the name

void ScanDialog::OnNameEdited() {
    catalogName_ = name_->Text();
    NameChange(true);
}

// With the timer, catalogExists_ stays false until the lookup, so Update and Remove are off, and
// UpdateButtons keeps Add off while the timer runs: no button acts on a half-typed name. An empty
// name starts no timer.
void ScanDialog::NameChange(bool withTimer) {
    catalogName_ = name_->Text();
    ShowStatus(catalogName_.empty() ? "(please enter name of catalog)" : "");
    catalogExists_ = false;
    if (withTimer) {
        nameTimer_.Stop();
        if (!catalogName_.empty()) {
            nameTimer_.Start(kNameSettleMilliseconds, [this] { OnNameTimer(); });
        }
    } else {
        LookUpCatalog();
    }
    UpdateButtons(false);
}

void ScanDialog::OnNameTimer() {
    // UpdateButtons reads the timer's Running(), so the timer is stopped before anything below
    // refreshes the buttons.
    nameTimer_.Stop();
    LookUpCatalog();
    // Called outright because the lookup may leave the root's text as it was, and then no
    // textChanged signal would refresh the caption and the buttons.
    OnRootChanged();
}

// Resets the outcome first, so each early return means "no such catalog". In those cases the root
// edit is left alone, and a root typed before the name survives for Add.
void ScanDialog::LookUpCatalog() {
    catalogName_ = name_->Text();
    catalogExists_ = false;
    recordedRoot_.clear();
    // A name that could reach outside the catalog directory names no
    // catalog.
    if (catalogName_.empty() || catalogName_.find('/') != std::string::npos) return;

    std::string stamp = StampCatalog(catalogName_, nullptr);
    if (stamp.empty()) return;
    // StampCatalog may have changed catalogName_ to the spelling on disk; the edit has to show the
    // same name that later steps use.
    name_->SetText(catalogName_);
    catalogExists_ = true;
    // The file may vanish between the stamp and this search; the plain name with its extension
    // then stands in for it.
    catalogFile_ = FindCatalogFile(catalogName_).value_or(catalogName_ + kCatalogExtension);
    std::string status = "Last change:  " + stamp;
    // The record kept from an earlier read or scan saves opening the catalog again. Otherwise the
    // views are read here and the result is remembered for the check before the next scan.
    if (const CatalogRecord* record = KnownRecord(catalogFile_)) {
        recordedRoot_ = DecodeName(record->root);
    } else {
        try {
            const CatalogViews views = ReadCatalogViews(catalogFile_);
            const CatalogRecord read = RecordOf(views.dirs, views.info);
            recordedRoot_ = DecodeName(read.root);
            Remember(catalogFile_, read);
        } catch (const FileException& error) {
            // The catalog stays listed, so it can be scanned again or removed.
            status +=
                "  (cannot be read: " + std::string(FileException::CauseText(error.cause())) + ")";
            known_.reset();
        }
    }
    ShowStatus(status);
    // recordedRoot_ must be final before this: the signal compares the new text with it, and an
    // older value would turn the button to "Change".
    root_->setText(FromUtf8(recordedRoot_));
}

// ------------------------------------------------------------ the root

void ScanDialog::OnRootChanged() {
    const bool changed = catalogExists_ && RootText() != recordedRoot_;
    update_->setText(changed ? "&Change" : "&Update");
    UpdateButtons(false);
}

// Writes back only a text that differs, so an already normal root raises no further textChanged
// signal.
void ScanDialog::NormaliseRootEdit() {
    const std::string typed = RootText();
    if (typed.empty()) return;
    const std::string normal = NormaliseRoot(typed);
    if (normal != typed) root_->setText(FromUtf8(normal));
}

// Only watches: the event goes on to the base class in each case, since the edit needs its own
// focus handling. During a scan the root shown must stay the one being scanned.
bool ScanDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root_ && event->type() == QEvent::FocusOut && !scanning_) NormaliseRootEdit();
    return QDialog::eventFilter(watched, event);
}

// ------------------------------------------------------------ the buttons

void ScanDialog::UpdateButtons(bool scanStarting) {
    const bool rootGiven = !root_->text().isEmpty() && !scanStarting;
    const bool timer = nameTimer_.Running();
    add_->setEnabled(rootGiven && !catalogExists_ && !timer && !catalogName_.empty());
    update_->setEnabled(rootGiven && catalogExists_);
    remove_->setEnabled(rootGiven && catalogExists_);

    // Enter picks OK when the catalog is on disk with the root shown, and Add when the name is
    // free and settled. With an existing catalog whose root was edited, say from "/mnt/a" to
    // "/mnt/b", it stays on Browse, so Enter alone does not replace the catalog.
    QPushButton* preferred = browse_;
    if (rootGiven && catalogExists_ && RootText() == recordedRoot_) {
        preferred = ok_;
    } else if (rootGiven && !catalogExists_ && !timer) {
        preferred = add_;
    }
    for (QPushButton* button : {browse_, add_, update_, remove_, ok_}) {
        button->setDefault(button == preferred);
    }
    // A control that was just disabled cannot receive keys, so the focus moves to OK instead of
    // being left on it.
    QWidget* focus = focusWidget();
    if (focus == nullptr || !focus->isEnabled()) ok_->setFocus();
}

// One button with two roles. A click can arrive here from the event pump inside Report; clearing
// the flag is enough, as Report returns it to the scanner.
void ScanDialog::OnBrowse() {
    if (scanning_) {
        scanning_ = false;  // Abort
        return;
    }
    std::string start = RootText();
    // The chooser opens at the typed root if that is a directory, otherwise at the current
    // directory.
    if (start.empty() || !IsDirectory(start)) {
        start = QFile::encodeName(QDir::currentPath()).toStdString();
    }
    const std::string chosen = ChooseDirectory(this, "Select root directory", start);
    if (!chosen.empty()) root_->setText(QFile::decodeName(chosen.c_str()));
}

// Enter can press the default button while the root edit keeps the focus, so the focus-out filter
// may not have run; the root is normalised here as well. The last call brings the buttons back
// after early returns too.
void ScanDialog::OnAddOrUpdate() {
    NormaliseRootEdit();
    ScanAndSave();
    UpdateButtons(false);
}

// Works in stages: refuse what cannot be saved, lock the controls, scan, unlock them just before
// the save, then refresh from the disk. The refusals come before any control is changed, so they
// need no clean-up.
void ScanDialog::ScanAndSave() {
    const std::string root = QFile::encodeName(root_->text()).toStdString();
    // Settled now, because catalogExists_ and catalogName_ are looked up again at the end and must
    // not change the target on the way.
    const std::string file = CatalogFile();
    if (root.empty()) return;
    // Only a new name is checked; a catalog that exists already has a name the file system
    // accepts.
    if (!catalogExists_ && !IsValidCatalogName(catalogName_)) {
        ShowMessage(this, "'" + ShownMessage(catalogName_) + "' cannot be the name of a catalog.",
                    kCaption, MessageKind::kWarning);
        return;
    }
    // Add makes a new catalog only; one of that name (in any letter case)
    // may have appeared since the lookup, from another program.
    if (!catalogExists_ && FindCatalogFile(catalogName_)) {
        LookUpCatalog();
        OnRootChanged();
        ShowMessage(
            this,
            "A catalog named '" + ShownMessage(catalogName_) + "' exists already; use Update.",
            kCaption, MessageKind::kWarning);
        return;
    }
    // Refused before anything is scanned: a scan of nothing must never take
    // the place of a catalog. Add of a new catalog replaces nothing, so it
    // scans whatever the root holds (a missing root gives its one row).
    if (catalogExists_) {
        // record may point into read, so read is declared outside the test and lives as long as
        // the pointer. If the file cannot be read, CheckReplacement gets a null record.
        std::optional<CatalogRecord> read;
        const CatalogRecord* record = KnownRecord(catalogFile_);
        if (record == nullptr && (read = ReadCatalogRecord(catalogFile_))) record = &*read;
        if (const auto why = CheckReplacement(root, record)) {
            ShowMessage(this,
                        "The disk was not scanned: " + ShownMessage(*why) + "\n\nThe catalog " +
                            ShownMessage(catalogFile_) + " was kept as it is.",
                        kCaption, MessageKind::kWarning);
            return;
        }
    }

    // A lookup still pending would fire from the events pumped during the scan and overwrite the
    // root and the status line.
    nameTimer_.Stop();
    UpdateButtons(true);
    ok_->setEnabled(false);
    browse_->setText("Abort");
    // Comes after UpdateButtons, which picks a default of its own; during the scan Enter must mean
    // Abort.
    for (QPushButton* button : {browse_, add_, update_, remove_, ok_}) {
        button->setDefault(button == browse_);
    }
    // The name and the root say what is being scanned; they stay as they
    // are until the scan is over.
    name_->setReadOnly(true);
    root_->setReadOnly(true);
    // Without these resets, times left from an earlier scan could hold back the first path and the
    // first pump. scanning_ must be true before the scan starts, since Report answers with it.
    statusShown_ = false;
    pumped_ = false;
    scanning_ = true;

    ScanOptions options;
    options.threads = DefaultScanThreads();
    ScanCounts counts;
    options.totals = &counts;
    // The scan writes the new catalog as it goes; the old one is replaced
    // only once the scan is complete, and a stopped scan leaves it as it was.
    const int64_t started = Ticks();
    bool ended = false;
    // Runs once per scan: from ScanToCatalog's callback just before saving, or after the call when
    // the scan stopped or failed earlier. Only the saving case asks the host to let go of the
    // file, so a stopped scan leaves an open catalog open.
    auto endScan = [&](bool saving) {
        ended = true;
        scanning_ = false;
        name_->setReadOnly(false);
        root_->setReadOnly(false);
        ok_->setEnabled(true);
        // A re-scan closes the dialog right afterwards, so the button is disabled instead of
        // turning back into Browse.
        if (rescan_) {
            browse_->setEnabled(false);
        } else {
            browse_->setText(kBrowseText);
        }
        ShowStatus("Saving catalog...");
        // After a short scan the save is as short: painting the line at once
        // would cost more than the save and show nothing anyone could read.
        if (Ticks() - started >= kStatusIntervalMilliseconds) status_->repaint();
        if (saving && host_ != nullptr) host_->ReleaseCatalog(file);
    };
    bool saved = false;
    View info;
    {
        // Optional so that the wait cursor can start in the callback, when the save begins, and be
        // taken away before an error message is shown.
        std::optional<WaitCursor> wait;
        try {
            // The dialog itself is passed as the progress object, so Report runs inside this call.
            // The result stays false when the scan was stopped or an exception left the call.
            saved = ScanToCatalog(file, root, this, options, &info, ".", [&] {
                endScan(true);
                wait.emplace();
            });
        } catch (const FileException& error) {
            wait.reset();
            ShowMessage(this, "The catalog was not saved: " + ShownMessage(error.what()), kCaption,
                        MessageKind::kError);
        }
    }
    if (!ended) endScan(false);  // stopped, or failed before saving
    if (saved) {
        // What was just written needs no reading back.
        View dirs;
        // One row holding the root is enough here: it takes the place of the catalog's directory
        // table, while info was filled in by the scan.
        dirs.SetSize(1);
        Props().name(dirs[0]).SetString(root);
        Remember(file, RecordOf(dirs, info));
    }
    // Also runs after a stopped or failed scan, to show what is on disk now; after a first Add it
    // turns catalogExists_ on. The summary comes last because the lookup writes the status line
    // itself.
    LookUpCatalog();
    OnRootChanged();
    if (saved) {
        ShowStatus(ScanSummary(counts, static_cast<double>(Ticks() - started) / 1000));
    }
}

// The singular is used for exactly 1, so 0 gives "0 files". Times read "3.2 s" for 3.24 and "42 s"
// for 42.4; 125.6 is rounded to 126 and becomes "2 min 6 s".
std::string ScanSummary(const ScanCounts& counts, double seconds) {
    auto number = [](uint64_t value, const char* one, const char* many) {
        return std::string(Trim(FormatNumber64(value, 0, false))) + " " + (value == 1 ? one : many);
    };
    char time[32];
    if (seconds < 10) {
        std::snprintf(time, sizeof time, "%.1f s", seconds);
    } else if (seconds < 60) {
        std::snprintf(time, sizeof time, "%.0f s", seconds);
    } else {
        const auto whole = static_cast<long long>(seconds + 0.5);
        std::snprintf(time, sizeof time, "%lld min %lld s", whole / 60, whole % 60);
    }
    return "Scanned " + number(counts.directories, "directory", "directories") + ", " +
           number(counts.files, "file", "files") + ", " + number(counts.bytes, "byte", "bytes") +
           " in " + time + "; " + std::to_string(counts.unreadable) + " unreadable";
}

// The path is set before the pump, so the same pump can paint it. At a thousand directories a
// second about one call in ten pumps events; the others just return the flag.
bool ScanDialog::Report(const std::string& path, const ScanCounts&) {
    const int64_t now = Ticks();
    if (!statusShown_ || now - lastStatusTicks_ > kStatusIntervalMilliseconds) {
        ShowStatus(NameForTextLine(path));
        statusShown_ = true;
        lastStatusTicks_ = now;
    }
    if (pumped_ && now - lastPumpTicks_ < kPumpIntervalMilliseconds) return scanning_;
    pumped_ = true;
    lastPumpTicks_ = now;
    const bool goOn = PumpMessages();
    // scanning_ is read after the pump, because Abort, Escape or Close clear it from inside that
    // call.
    return goOn && scanning_;
}

// Also looks the name up again when the deletion failed, so a catalog that is still there
// reappears with its buttons once the timer has run.
void ScanDialog::OnRemove() {
    if (!RemoveCatalogAfterQuestion(this, host_, catalogName_, CatalogFile(), kCaption)) return;
    NameChange(true);
    UpdateButtons(false);
}

bool RemoveCatalogAfterQuestion(QWidget* owner, ScanDialogHost* host,
                                const std::string& catalogName, const std::string& fileName,
                                const std::string& caption) {
    const std::string question =
        "Do you want to permanently delete the catalog named '" + ShownMessage(catalogName) + "' ?";
    if (!AskYesNo(owner, question, "Ravlin")) return false;
    // The host lets go before the file disappears, so its window does not go on reading a deleted
    // catalog.
    if (host != nullptr) host->ReleaseCatalog(fileName);
    if (::unlink(fileName.c_str()) != 0) {
        // Saved first: building the message calls other functions, which may overwrite errno.
        const int error = errno;
        ShowMessage(owner,
                    "The catalog " + ShownMessage(fileName) +
                        " could not be deleted: " + std::strerror(error) + ".",
                    caption, MessageKind::kError);
    }
    return true;
}

// Shown and painted before the scan, which blocks this thread. The dialog ends as accepted whether
// the scan was saved, stopped or refused.
void ScanDialog::RunRescan() {
    show();
    repaint();
    if (catalogExists_ && !root_->text().isEmpty()) {
        OnAddOrUpdate();
    } else {
        // Nothing to re-scan: the catalog is gone or records no root.
        MessageBeep();
    }
    done(QDialog::Accepted);
}

// ------------------------------------------------------------ closing

void ScanDialog::reject() {
    // ScanAndSave is still on the call stack below this handler, so the dialog must not close yet.
    // One Escape stops the scan, and a second one closes the dialog.
    if (scanning_) {
        scanning_ = false;
        return;
    }
    QDialog::reject();
}

void ScanDialog::closeEvent(QCloseEvent* event) {
    // The event is refused in both cases: during a scan the dialog must stay, and otherwise done()
    // hides it and ends exec() with the accepted result.
    event->ignore();
    if (scanning_) {
        scanning_ = false;
        return;
    }
    done(QDialog::Accepted);
}

std::string RunScanDialog(QWidget* owner, ScanDialogHost* host, const std::string& catalogName,
                          bool rescan) {
    // Copied out inside the block, as CatalogName() refers to a member of the dialog. The host is
    // told after the dialog is destroyed, and also after a cancel, since catalogs may have been
    // added or removed before that.
    std::string last;
    {
        ScanDialog dialog(host, catalogName, rescan, owner);
        dialog.exec();
        last = dialog.CatalogName();
    }
    if (host != nullptr) host->CatalogsChanged(last);
    return last;
}

}  // namespace ravlin
