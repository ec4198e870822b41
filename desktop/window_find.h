// The desktop window's side of Find: the Find command (the criteria dialog,
// then Find Next), and Find Next / Find Prev run with the wait cursor,
// without handling any other input while they search.
//
// The main window implements WindowFindHost: it keeps the position in
// FindHost up to date, shows a hit (FindHost::ShowHit) and implements
// ShowSelectedCatalog. This class supplies the rest: once per directory it
// runs the pending events with all user input swallowed (so paints and
// timers go on, but no click or key acts), and a key press among them ends
// the search; the beep; the wait cursor; and catalogs that could not be read
// are told in one message after the search, not from inside it.
// User-interface thread only.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "scan/find.h"

namespace ravlin {

class WaitCursor;

// One line of a message about a catalog that cannot be read: "FILE: REASON",
// naming the file once (the file layer's reasons start with it already),
// shown as messages are (control characters escaped).
std::string CatalogProblemLine(const std::string& fileName, const std::string& reason);

class WindowFindHost : public FindHost {
  public:
    // window: the main window, owner of the messages.
    explicit WindowFindHost(QWidget& window);
    ~WindowFindHost() override;

    // The window must show the catalog now selected in the catalog list, as
    // a click on it would (open it, fill the directory and file lists). The
    // Find command calls it after selecting the first catalog when none was
    // selected.
    virtual void ShowSelectedCatalog() = 0;

    bool KeyPressed() override;
    void Beep() override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void CatalogUnreadable(const std::string& fileName, const std::string& reason) override;

    QWidget& Window() { return window_; }

  private:
    friend bool RunFindNext(WindowFindHost&, const FindCriteria&, const CatalogOpener&);
    friend bool RunFindPrev(WindowFindHost&, const FindCriteria&, const CatalogOpener&);
    void BeginSearch();
    void EndSearch();

    QWidget& window_;
    bool keyPressed_ = false;
    std::unique_ptr<WaitCursor> waitCursor_;
    std::vector<std::string> unreadable_;  // "file: reason", one per catalog
};

// Find Next (F3) and Find Prev (Shift+F3, F2) with the criteria as they
// stand. Return whether a hit is now shown; without one the window beeped.
bool RunFindNext(WindowFindHost& host, const FindCriteria& criteria,
                 const CatalogOpener& open = ReadCatalogViews);
bool RunFindPrev(WindowFindHost& host, const FindCriteria& criteria,
                 const CatalogOpener& open = ReadCatalogViews);

// The Find command (Ctrl+F): with no catalog selected the first one is
// selected and shown (nothing happens when the list is empty); then the
// criteria dialog opens for the selected catalog, and Find Next runs when it
// ends with Find Next. Returns whether a hit is shown.
bool RunFindCommand(WindowFindHost& host, FindCriteria& criteria,
                    const CatalogOpener& open = ReadCatalogViews);

}  // namespace ravlin
