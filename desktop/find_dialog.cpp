/*
 * Moves the search criteria into a modal dialog and back. RunFindDialog stores the catalog name
 * first, because the constructor builds the check box caption from it; the constructor then fills
 * the controls from the criteria's texts. Only accept copies the controls back, so until then the
 * caller's criteria keep their old texts. ComputeCriteria runs both on opening and on accepting,
 * so what it derives follows the stored texts.
 */
#include "desktop/find_dialog.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "catalog/display_format.h"
#include "desktop/dialog_layout.h"
#include "desktop/filtered_edit.h"
#include "platform/posix/names.h"
#include "platform/qt/controls.h"
#include "text/ascii.h"

namespace ravlin {
namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// "&Only search in 'NAME'", the name shortened with "..." so that the
// caption stays within the check box (and clear of the buttons beside it).
std::string OnlyThisCatalogCaption(const QCheckBox& box, const std::string& catalog) {
    const QFontMetrics metrics = box.fontMetrics();
    const TextMeasure measure = [&metrics](std::string_view text) {
        return metrics.horizontalAdvance(
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    };
    // The caption gets what the indicator and its spacing leave of the box. With a width of 200,
    // an indicator of 16 and a spacing of 6, room is 178; if the fixed words measure 100, the name
    // may take 78 pixels. The "&" is not measured, since it only marks the shortcut letter.
    const int room = box.width() -
                     box.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &box) -
                     box.style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &box);
    std::string name = NameForTextLine(catalog);
    FitText(measure, name, room - measure("Only search in ''"));
    return "&Only search in '" + name + "'";
}

}  // namespace

FindDialog::FindDialog(FindCriteria& criteria, QWidget* owner)
    : QDialog(owner), criteria_(criteria) {
    setWindowTitle("Find File Criteria");
    // Positions and sizes below are in units taken from the dialog's font, so the layout scales
    // with it.
    const DialogUnits units = DialogUnits::FromFont(font());
    setFixedSize(units.X(199), units.Y(122));

    // Takes the field the label belongs to, so each field has to be created before its label.
    auto label = [&](const char* text, QWidget* buddy, int x, int y, int width) {
        auto* shown = new StaticText(text, this);
        shown->SetBuddy(buddy);
        PlaceControl(*shown, units, x, y, width, 8);
    };
    auto edit = [&](QLineEdit* control, int maxLength, int x, int y, int width) {
        control->setMaxLength(maxLength);
        PlaceControl(*control, units, x, y, width, 12);
    };

    // The group boxes go first so that the controls drawn inside them lie
    // above them.
    auto* dateGroup = new QGroupBox("Modify date (yymmdd)", this);
    PlaceControl(*dateGroup, units, 6, 46, 90, 68);
    auto* sizeGroup = new QGroupBox("Size (x 1000)", this);
    PlaceControl(*sizeGroup, units, 103, 46, 90, 68);

    name_ = new FilteredEdit(true, this);
    edit(name_, 15, 34, 8, 90);
    label("&Name:", name_, 6, 10, 27);

    onlyThisCatalog_ = new QCheckBox(this);
    PlaceControl(*onlyThisCatalog_, units, 6, 28, 128, 10);
    // Set only after the box has been placed, because the caption is shortened to the box's
    // current width.
    onlyThisCatalog_->setText(
        FromUtf8(OnlyThisCatalogCaption(*onlyThisCatalog_, criteria_.currentCatalog)));

    findNext_ = new QPushButton("Find Next", this);
    // Enter in a field then acts as Find Next.
    findNext_->setDefault(true);
    PlaceControl(*findNext_, units, 143, 6, 50, 14);
    cancel_ = new QPushButton("Cancel", this);
    PlaceControl(*cancel_, units, 143, 24, 50, 14);
    connect(findNext_, &QPushButton::clicked, this, &FindDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &FindDialog::reject);

    between_ = new QLineEdit(this);
    edit(between_, 6, 50, 62, 38);
    label("&Between:", between_, 12, 64, 37);
    and_ = new QLineEdit(this);
    edit(and_, 6, 50, 88, 38);
    label("&And:", and_, 12, 90, 37);
    atLeast_ = new QLineEdit(this);
    edit(atLeast_, 6, 147, 62, 38);
    label("At &least:", atLeast_, 109, 64, 37);
    atMost_ = new QLineEdit(this);
    edit(atMost_, 6, 147, 88, 38);
    label("At &most:", atMost_, 109, 90, 37);

    // The length limits are already in force here, so a stored text longer than its field allows
    // would be cut, a name after 15 characters.
    name_->SetText(criteria_.nameText);
    between_->setText(FromUtf8(criteria_.betweenText));
    and_->setText(FromUtf8(criteria_.andText));
    atLeast_->setText(FromUtf8(criteria_.atLeastText));
    atMost_->setText(FromUtf8(criteria_.atMostText));
    onlyThisCatalog_->setChecked(criteria_.onlyThisCatalog);

    // Tab order follows the fields as they are read.
    setTabOrder(name_, onlyThisCatalog_);
    // Each call puts its second control right after its first, so the chain is built from front to
    // back; a new field must be linked to both of its neighbours.
    setTabOrder(onlyThisCatalog_, findNext_);
    setTabOrder(findNext_, cancel_);
    setTabOrder(cancel_, between_);
    setTabOrder(between_, and_);
    setTabOrder(and_, atLeast_);
    setTabOrder(atLeast_, atMost_);
    name_->setFocus();
    // With the old pattern selected, typing replaces it at once.
    name_->selectAll();

    ComputeCriteria(criteria_);
}

void FindDialog::accept() {
    criteria_.nameText = name_->Text();
    criteria_.betweenText = ToUtf8(between_->text());
    criteria_.andText = ToUtf8(and_->text());
    criteria_.atLeastText = ToUtf8(atLeast_->text());
    criteria_.atMostText = ToUtf8(atMost_->text());
    criteria_.onlyThisCatalog = onlyThisCatalog_->isChecked();
    // Has to follow the copies above, as it works from the stored texts, and to precede the base
    // call, so that the criteria are ready when exec returns.
    ComputeCriteria(criteria_);
    QDialog::accept();
}

bool RunFindDialog(QWidget* owner, FindCriteria& criteria, const std::string& currentCatalog) {
    // Stored before the dialog is built and kept even after Cancel.
    criteria.currentCatalog = UpperCaseAscii(currentCatalog);
    FindDialog dialog(criteria, owner);
    // Escape and closing the window end in reject, so they return false just as Cancel does.
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace ravlin
