/*
 * Wraps each search in a begin and end pair held by the host. BeginSearch clears the key flag and
 * the problem list, the search then calls back into the host, and EndSearch drops the wait cursor
 * and reports the collected problems in one message. The Find command settles the selection and
 * asks for criteria before it enters the same path.
 */
#include "desktop/window_find.h"

#include "desktop/find_dialog.h"
#include "platform/posix/names.h"
#include "platform/qt/controls.h"
#include "platform/qt/feedback.h"
#include "platform/qt/modal.h"
#include "platform/qt/pump.h"

namespace ravlin {

WindowFindHost::WindowFindHost(QWidget& window) : window_(window) {}

WindowFindHost::~WindowFindHost() = default;

bool WindowFindHost::KeyPressed() {
    // The pump discards every input event it meets, the key included.
    if (PumpWithoutInput()) keyPressed_ = true;
    // The flag stays set until the next BeginSearch, so later calls in the same search still
    // answer true after the key itself is gone.
    return keyPressed_;
}

void WindowFindHost::Beep() {
    MessageBeep();
}

void WindowFindHost::BeginWaitCursor() {
    if (!waitCursor_) waitCursor_ = std::make_unique<WaitCursor>();
}

void WindowFindHost::EndWaitCursor() {
    waitCursor_.reset();
}

// For "A.CAT", the reason "A.CAT: bad" is kept as it is, while "A.CAT2: bad" gets "A.CAT: " in
// front because no colon follows the name. The strict size test keeps the index of that colon in
// range.
std::string CatalogProblemLine(const std::string& fileName, const std::string& reason) {
    // The file layer's errors name the file already.
    const bool named = reason.size() > fileName.size() &&
                       reason.compare(0, fileName.size(), fileName) == 0 &&
                       reason[fileName.size()] == ':';
    return ShownMessage(named ? reason : fileName + ": " + reason);
}

void WindowFindHost::CatalogUnreadable(const std::string& fileName, const std::string& reason) {
    const std::string line = CatalogProblemLine(fileName, reason);
    // A catalog that fails again with the same reason is listed once.
    for (const std::string& known : unreadable_) {
        if (known == line) return;
    }
    unreadable_.push_back(line);
}

void WindowFindHost::BeginSearch() {
    keyPressed_ = false;
    unreadable_.clear();
}

void WindowFindHost::EndSearch() {
    // The wait cursor never outlives the search, whatever path it ended by.
    waitCursor_.reset();
    if (unreadable_.empty()) return;
    std::string text = unreadable_.size() == 1 ? "This catalog could not be searched:\n"
                                               : "These catalogs could not be searched:\n";
    for (const std::string& line : unreadable_) text += "\n" + line;
    unreadable_.clear();
    ShowMessage(&window_, text, "Find", MessageKind::kWarning);
}

bool RunFindNext(WindowFindHost& host, const FindCriteria& criteria, const CatalogOpener& open) {
    host.BeginSearch();
    bool hit = false;
    try {
        hit = FindNext(host, criteria, open);
    } catch (...) {
        // EndSearch must run on this path too, or the wait cursor would stay; the exception then
        // goes on to the caller.
        host.EndSearch();
        throw;
    }
    host.EndSearch();
    return hit;
}

bool RunFindPrev(WindowFindHost& host, const FindCriteria& criteria, const CatalogOpener& open) {
    host.BeginSearch();
    bool hit = false;
    try {
        hit = FindPrev(host, criteria, open);
    } catch (...) {
        host.EndSearch();
        throw;
    }
    host.EndSearch();
    return hit;
}

bool RunFindCommand(WindowFindHost& host, FindCriteria& criteria, const CatalogOpener& open) {
    if (host.CatalogCount() == 0) return false;
    if (host.SelectedCatalog() < 0) {
        host.SelectCatalog(0);
        host.ShowSelectedCatalog();
    }
    // Read again because showing the catalog may have changed the selection.
    const int32_t selected = host.SelectedCatalog();
    if (selected < 0) return false;
    const std::string name = CatalogBaseName(host.CatalogItem(selected));
    if (!RunFindDialog(&host.Window(), criteria, name)) return false;
    return RunFindNext(host, criteria, open);
}

}  // namespace ravlin
