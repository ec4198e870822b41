// The scan dialog ("Catalog Scan Disk"): creates, re-scans and removes
// catalogs. The user types a catalog name and a root directory (or picks the
// directory in the root chooser) and presses Add for a new catalog or Update
// for an existing one; Update reads Change when the root differs from the
// one recorded in the catalog. Remove deletes a catalog after a question.
// In rescan mode the dialog shows only its upper part, re-scans the preset
// catalog's recorded root without any input and closes by itself.
//
// Name lookups wait until the name has settled for 500 ms, then find the
// catalog file as DOS find-first would (exact name, else ignoring letter
// case among the *.rvc files) and show its last change and recorded root.
// A scan runs on the user-interface thread and runs the pending events once
// per directory, so Abort (the Browse button during a scan), Escape and
// Close stop it; the status line shows the directory being scanned at most
// every 250 ms.
//
// Catalogs are never lost: a new catalog is written completely to a hidden
// temporary file before it replaces the old one, a stopped scan saves
// nothing, and a scan that would replace a catalog with a catalog of nothing
// (the root is missing, or a whole-volume catalog's medium is not inserted)
// is refused with a message saying why, before anything is scanned. Failures
// to save or to delete are shown in a message naming the file and the cause.
//
// Catalogs live in the process's current directory; the dialog never
// changes it and never touches the index "ravlin.dat". User-interface
// thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/qt/controls.h"
#include "scan/catalog_writer.h"
#include "scan/scanner.h"

class QLineEdit;
class QPushButton;

namespace ravlin {

class FilteredEdit;

// What the scan dialog needs of the main window.
class ScanDialogHost {
  public:
    virtual ~ScanDialogHost() = default;

    // The catalog file fileName (as it is spelled on disk, with its
    // extension) is about to be replaced by a new scan or deleted. When it is
    // the catalog the window has open, the window must close it and empty its
    // directory and file lists, so that nothing shows or reads the old
    // contents any more.
    virtual void ReleaseCatalog(const std::string& fileName) = 0;

    // The dialog has closed. The window must list the catalogs of the
    // current directory again and select the one called selectName (a base
    // name without ".rvc", as the file system spells it; none when no such
    // catalog exists any more, for example after Remove), showing it as a
    // click would.
    virtual void CatalogsChanged(const std::string& selectName) = 0;
};

class ScanDialog : public QDialog, public ScanProgress {
    Q_OBJECT

  public:
    // catalogName: the name to start with (the selected catalog's base name,
    // or empty). With rescan, the dialog re-scans that catalog as soon as it
    // is shown and then closes. host may be null (no window to tell).
    ScanDialog(ScanDialogHost* host, const std::string& catalogName, bool rescan,
               QWidget* owner = nullptr);
    ~ScanDialog() override;

    // The name the dialog holds now (as the file system spells it when the
    // catalog exists).
    const std::string& CatalogName() const { return catalogName_; }
    bool CatalogExists() const { return catalogExists_; }
    const std::string& RecordedRoot() const { return recordedRoot_; }
    bool Scanning() const { return scanning_; }
    bool NameTimerRunning() const { return nameTimer_.Running(); }

    // Called once per directory during a scan: shows the path (at most every
    // 250 ms), runs the pending events, and asks the scan to go on only while
    // no Abort, Escape, Close or quit has come in.
    bool Report(const std::string& path, const ScanCounts& counts) override;

    // Escape: during a scan it only stops the scan; otherwise it closes the
    // dialog as cancelled.
    void reject() override;

    // The controls, for tests and screenshots.
    FilteredEdit& NameEdit() { return *name_; }
    QLineEdit& RootEdit() { return *root_; }
    StaticText& StatusLine() { return *status_; }
    QPushButton& BrowseButton() { return *browse_; }
    QPushButton& AddButton() { return *add_; }
    QPushButton& UpdateButton() { return *update_; }
    QPushButton& RemoveButton() { return *remove_; }
    QPushButton& OkButton() { return *ok_; }

  protected:
    // Close: during a scan it only stops the scan; otherwise it closes the
    // dialog as OK.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnNameEdited();
    void NameChange(bool withTimer);
    void OnNameTimer();
    void LookUpCatalog();
    void OnRootChanged();
    void NormaliseRootEdit();
    void UpdateButtons(bool scanStarting);
    void OnBrowse();
    void OnAddOrUpdate();
    void ScanAndSave();
    void OnRemove();
    void RunRescan();
    void ShowStatus(const std::string& text);
    std::string RootText() const;
    std::string CatalogFile() const;
    const CatalogRecord* KnownRecord(const std::string& file);
    void Remember(const std::string& file, CatalogRecord record);

    ScanDialogHost* host_;
    bool rescan_;
    std::string catalogName_;
    std::string catalogFile_;   // the file found by the last lookup
    std::string recordedRoot_;  // row 0 of the catalog's "dirs", as shown
    bool catalogExists_ = false;
    bool scanning_ = false;
    OneShotTimer nameTimer_;
    bool statusShown_ = false;  // the status line has shown a path in this scan
    int64_t lastStatusTicks_ = 0;
    bool pumped_ = false;  // events have been pumped in this scan
    int64_t lastPumpTicks_ = 0;
    // What the catalog file held when this dialog last read or wrote it,
    // and the file's identity then: while the file is unchanged, neither the
    // lookup after a scan nor the check before the next one reads it again.
    struct FileIdentity {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t changeSeconds = 0;
        int64_t changeNanoseconds = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static std::optional<FileIdentity> IdentityOf(const std::string& file);
    struct KnownCatalog {
        std::string file;
        FileIdentity identity;
        CatalogRecord record;
    };
    std::optional<KnownCatalog> known_;

    FilteredEdit* name_;
    StaticText* status_;
    std::string statusText_;  // what the status line shows, before eliding
    QLineEdit* root_;
    QPushButton* browse_;
    QPushButton* add_;
    QPushButton* update_;
    QPushButton* remove_;
    QPushButton* ok_;
};

// What the status line shows when a scan has been saved: the directories,
// files and bytes scanned, the time taken, and how many directories or
// entries could not be read ("Scanned 2 directories, 1 file, 4 bytes in
// 0.1 s; 0 unreadable").
std::string ScanSummary(const ScanCounts& counts, double seconds);

// Remove: asks whether the catalog catalogName (the file fileName of the
// current directory) is to be deleted for good and, on Yes, tells host
// (which may have it open) and deletes the file; a failure is shown in a
// message with caption, naming the file and the cause. Returns whether the
// user said Yes.
bool RemoveCatalogAfterQuestion(QWidget* owner, ScanDialogHost* host,
                                const std::string& catalogName, const std::string& fileName,
                                const std::string& caption);

// Runs the scan dialog modally for catalogName (rescan: re-scan it and
// close). Afterwards the host is told to list the catalogs again and select
// the one the dialog last held. Returns that name.
std::string RunScanDialog(QWidget* owner, ScanDialogHost* host, const std::string& catalogName,
                          bool rescan);

}  // namespace ravlin
