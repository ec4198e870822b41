// The "Find File Criteria" dialog: the name pattern, the range of
// modification dates, the range of sizes and whether to search only the
// current catalog. It only sets the criteria; Find Next and Find Prev search.
//
// The texts and the check box live in the FindCriteria that the main window
// keeps, so the dialog reopens with what was entered last. User-interface
// thread only.
#pragma once

#include <QDialog>
#include <string>

#include "scan/find.h"

class QCheckBox;
class QLineEdit;

namespace ravlin {

class FilteredEdit;

class FindDialog : public QDialog {
    Q_OBJECT

  public:
    // currentCatalog: the catalog's name in upper case, for the check box.
    FindDialog(FindCriteria& criteria, const std::string& currentCatalog,
               QWidget* parent = nullptr);

    // Find Next: takes the texts into the criteria, derives the tests from
    // them and closes the dialog as accepted.
    void accept() override;

    FilteredEdit& NameEdit() { return *name_; }
    QLineEdit& BetweenEdit() { return *between_; }
    QLineEdit& AndEdit() { return *and_; }
    QLineEdit& AtLeastEdit() { return *atLeast_; }
    QLineEdit& AtMostEdit() { return *atMost_; }
    QCheckBox& OnlyThisCatalog() { return *only_; }

  private:
    FindCriteria& criteria_;
    FilteredEdit* name_;
    QLineEdit* between_;
    QLineEdit* and_;
    QLineEdit* atLeast_;
    QLineEdit* atMost_;
    QCheckBox* only_;
};

// Runs the dialog modally. True when it ended with Find Next (the criteria
// are then computed); Cancel leaves them as they were.
bool RunFindDialog(QWidget* owner, FindCriteria& criteria, const std::string& currentCatalog);

}  // namespace ravlin
