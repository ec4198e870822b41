// The "Find File Criteria" dialog: the name pattern, the two date bounds,
// the two size bounds and the check box that keeps the search in one
// catalog. It only sets the criteria; Find Next and Find Prev search
// (desktop/window_find.h).
//
// The main window owns one FindCriteria for the whole session, so the dialog
// reopens with what was entered last. User-interface thread only.
#pragma once

#include <QDialog>
#include <string>

#include "scan/find.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace ravlin {

class FilteredEdit;

class FindDialog : public QDialog {
    Q_OBJECT

  public:
    // Shows criteria's texts and check box; criteria.currentCatalog names the
    // catalog in the check box's caption.
    FindDialog(FindCriteria& criteria, QWidget* owner = nullptr);

    // Find Next: the texts and the check box go back into the criteria and
    // the criteria are computed, then the dialog closes as accepted.
    void accept() override;

    // The controls, for tests and screenshots.
    FilteredEdit& NameEdit() { return *name_; }
    QLineEdit& BetweenEdit() { return *between_; }
    QLineEdit& AndEdit() { return *and_; }
    QLineEdit& AtLeastEdit() { return *atLeast_; }
    QLineEdit& AtMostEdit() { return *atMost_; }
    QCheckBox& OnlyThisCatalog() { return *onlyThisCatalog_; }
    QPushButton& FindNextButton() { return *findNext_; }
    QPushButton& CancelButton() { return *cancel_; }

  private:
    FindCriteria& criteria_;
    FilteredEdit* name_;
    QCheckBox* onlyThisCatalog_;
    QPushButton* findNext_;
    QPushButton* cancel_;
    QLineEdit* between_;
    QLineEdit* and_;
    QLineEdit* atLeast_;
    QLineEdit* atMost_;
};

// Runs the dialog modally. currentCatalog (the selected catalog's base name)
// is stored upper-cased in criteria.currentCatalog for the check box. With
// Find Next the criteria are computed and the result is true; Cancel returns
// false and keeps the criteria as they were last computed (the texts typed
// in this run are dropped).
bool RunFindDialog(QWidget* owner, FindCriteria& criteria, const std::string& currentCatalog);

}  // namespace ravlin
