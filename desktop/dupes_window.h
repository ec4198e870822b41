// The "Find Duplicates" window (the Search menu's "Find duplicates..."):
// the groups of files stored more than once, as `ravlin dupes` finds them
// (scan/duplicates.h), in all catalogs of the catalog list or only in the
// selected one. Each group is a heading row followed by its copies, one row
// each under the column headings (catalog, size, date, full path; a
// directory group's copies are the directories, their paths ending in the
// separator), largest group first.
// Selecting a copy shows it in the main window as a Find hit is shown.
//
// The window stays open beside the main window. A search runs on the
// user-interface thread and runs the pending events every few milliseconds,
// with input let into this window only: the status line shows how far it
// has come, and Stop (the Find button during a search), Escape or closing
// the window (or the main window) stop it. Catalogs that could not be read are told in one
// message after the search. User-interface thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "scan/duplicates.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace ravlin {

class ListBox;
class ItemCanvas;
class StaticText;
class WindowFindHost;

// The command number of the Search menu's item.
constexpr int kCommandFindDuplicates = 32810;

class DupesWindow : public QDialog {
    Q_OBJECT

  public:
    // host: the main window, which lists the catalogs and shows a copy.
    explicit DupesWindow(WindowFindHost& host);
    ~DupesWindow() override;

    // Points the check box at the catalog selected in the main window
    // (disabled when none is).
    void FollowSelectedCatalog();
    // Searches with the choices as they stand, or stops the search that is
    // running (the Find button). Returns when the search has ended.
    void Run();
    bool Running() const { return running_; }

    // A row of the list: a group's heading (copy -1) or one of its copies.
    struct ListRow {
        uint32_t group;
        int32_t copy;
    };
    const std::vector<ListRow>& Rows() const { return rows_; }
    // The groups of the last complete search (none before one).
    const DuplicateFinder* Result() const { return finder_.get(); }
    // The texts a row is drawn with: a heading's one text, or a copy's
    // catalog, size, date and path.
    std::vector<std::string> RowTexts(int32_t row) const;
    // Shows the copy of a row in the main window as a Find hit. False (and a
    // beep, or a message saying why) when the row is a heading or the copy's
    // catalog is gone or has changed since the search.
    bool ShowCopy(int32_t row);

    // The controls, for tests and pictures.
    QCheckBox& OnlyThisCatalog() { return *onlyThisCatalog_; }
    QComboBox& MatchChoice() { return *match_; }
    QLineEdit& AtLeastEdit() { return *atLeast_; }
    QPushButton& FindButton() { return *find_; }
    QPushButton& CloseButton() { return *close_; }
    ListBox& List() { return *list_; }
    StaticText& Status() { return *status_; }

  public slots:
    // Escape: stops a search, else closes.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Enter in the list, like a double click, shows the selected copy and
    // brings the main window to the front.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Stamp {
        int64_t size = -1;
        timespec written{};
    };
    void LayoutControls();
    void SetRunning(bool running);
    bool Progress(uint64_t done, uint64_t total);
    void FillList();
    void DrawRow(ItemCanvas& canvas);
    // The columns for the catalogs, sizes and date format of the groups
    // shown, and the headings over them.
    void MeasureColumns();
    void PlaceHeaders();
    void BringCopyForward();

    WindowFindHost& host_;
    std::string selectedCatalog_;  // file name, "" when none is selected
    bool running_ = false;
    bool stopRequested_ = false;
    bool closeAfterRun_ = false;
    std::string stage_;  // what the status line says a search is doing
    int64_t lastPumpTicks_ = 0;
    std::unique_ptr<DuplicateFinder> finder_;
    std::vector<Stamp> stamps_;  // per catalog of finder_, as read
    std::vector<ListRow> rows_;
    // Where DrawRow draws a copy's texts, in pixels from the item's left.
    struct Columns {
        int catalogLeft = 0;
        int sizeRight = 0;  // sizes are aligned on the right
        int dateLeft = 0;
        int pathLeft = 0;
    };
    Columns columns_;

    QCheckBox* onlyThisCatalog_ = nullptr;
    QComboBox* match_ = nullptr;
    StaticText* atLeastLabel_ = nullptr;
    QLineEdit* atLeast_ = nullptr;
    QPushButton* find_ = nullptr;
    QPushButton* close_ = nullptr;
    StaticText* matchLabel_ = nullptr;
    StaticText* headers_[4] = {nullptr, nullptr, nullptr, nullptr};  // over the columns
    ListBox* list_ = nullptr;
    StaticText* status_ = nullptr;
};

// The Search menu's "Find duplicates...": shows the window (made once, a
// child of the main window), pointed at the selected catalog, and starts a
// search when it has none yet.
DupesWindow& ShowDupesWindow(WindowFindHost& host);

}  // namespace ravlin
