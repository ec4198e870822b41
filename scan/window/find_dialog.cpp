/*
 * Builds the Find dialog around a FindCriteria that it holds by reference, so the criteria must
 * outlive the dialog. The constructor fills the fields from the texts stored there, and nothing
 * typed reaches the criteria until accept() copies all the fields back and has ComputeCriteria
 * derive the tests. Cancel goes straight to QDialog::reject and skips that copy. RunFindDialog
 * wraps this in one modal call.
 */
#include "scan/window/find_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/posix/names.h"
#include "platform/qt/modal.h"
#include "scan/window/filtered_edit.h"

namespace ravlin {
namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text);
}
std::string ToUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// A text longer than maxLength is cut to that length.
QLineEdit* BoundedEdit(int maxLength, const std::string& text, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(maxLength);
    edit->setText(FromUtf8(text));
    return edit;
}

// The letter after "&" in the text becomes the shortcut that moves the focus to the buddy field.
QLabel* Label(const char* text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

FindDialog::FindDialog(FindCriteria& criteria, const std::string& currentCatalog, QWidget* parent)
    : QDialog(parent), criteria_(criteria) {
    setObjectName("find");
    setWindowTitle("Find File Criteria");
    // Set on opening and not in accept(), so the criteria name this catalog whichever button
    // closes the dialog.
    criteria_.currentCatalog = currentCatalog;

    name_ = new FilteredEdit(/*allowWildcards=*/true, this);
    name_->setMaxLength(15);
    // SetText and not setText, so that the field also remembers this text as accepted; otherwise a
    // refused first key would empty it.
    name_->SetText(FromUtf8(criteria.nameText));
    // A "&" in the catalog's name is shown, not taken as a mnemonic.
    only_ = new QCheckBox(
        "&Only search in '" + FromUtf8(DecodeName(currentCatalog)).replace("&", "&&") + "'", this);
    only_->setChecked(criteria.onlyThisCatalog);
    between_ = BoundedEdit(6, criteria.betweenText, this);
    and_ = BoundedEdit(6, criteria.andText, this);
    atLeast_ = BoundedEdit(6, criteria.atLeastText, this);
    atMost_ = BoundedEdit(6, criteria.atMostText, this);

    auto* findNext = new QPushButton("Find Next", this);
    findNext->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    // Push buttons in a dialog are auto-default, so Cancel would take over the Enter key when it
    // has the focus. This leaves Enter with Find Next.
    cancel->setAutoDefault(false);
    connect(findNext, &QPushButton::clicked, this, &FindDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(Label("&Name:", name_, this), 0, 0);
    layout->addWidget(name_, 0, 1);
    layout->addWidget(findNext, 0, 2);
    layout->addWidget(only_, 1, 0, 1, 2);
    layout->addWidget(cancel, 1, 2);

    auto* dates = new QGroupBox("Modify date (yymmdd)", this);
    auto* dateLayout = new QGridLayout(dates);
    dateLayout->addWidget(Label("&Between:", between_, dates), 0, 0);
    dateLayout->addWidget(between_, 0, 1);
    dateLayout->addWidget(Label("&And:", and_, dates), 1, 0);
    dateLayout->addWidget(and_, 1, 1);
    auto* sizes = new QGroupBox("Size (x 1000)", this);
    auto* sizeLayout = new QGridLayout(sizes);
    sizeLayout->addWidget(Label("At &least:", atLeast_, sizes), 0, 0);
    sizeLayout->addWidget(atLeast_, 0, 1);
    sizeLayout->addWidget(Label("At &most:", atMost_, sizes), 1, 0);
    sizeLayout->addWidget(atMost_, 1, 1);
    auto* groups = new QHBoxLayout;
    groups->addWidget(dates);
    groups->addWidget(sizes);
    layout->addLayout(groups, 2, 0, 1, 3);
    name_->setFocus();
}

void FindDialog::accept() {
    criteria_.nameText = ToUtf8(name_->text());
    criteria_.betweenText = ToUtf8(between_->text());
    criteria_.andText = ToUtf8(and_->text());
    criteria_.atLeastText = ToUtf8(atLeast_->text());
    criteria_.atMostText = ToUtf8(atMost_->text());
    criteria_.onlyThisCatalog = only_->isChecked();
    // Must follow the copying above, since the tests are derived from the texts: "read" gives the
    // pattern "*READ*", and "2" for the largest size gives the limit 2999.
    ComputeCriteria(criteria_);
    QDialog::accept();
}

bool RunFindDialog(QWidget* owner, FindCriteria& criteria, const std::string& currentCatalog) {
    FindDialog dialog(criteria, currentCatalog, owner);
    // The dialog ends with this call; what was entered lives on in the caller's criteria.
    return RunDialog(dialog) == QDialog::Accepted;
}

}  // namespace ravlin
