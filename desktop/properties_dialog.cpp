/*
 * Builds one list of label and value pairs, the file name first and the volume facts after it,
 * then turns each pair into a grid row above the OK button. Everything happens in the constructor,
 * and the dialog keeps the finished strings, not the catalog.
 */
#include "desktop/properties_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalog/volume_facts.h"
#include "platform/posix/names.h"

namespace ravlin {

PropertiesDialog::PropertiesDialog(const OpenCatalog& catalog, const std::string& fileName,
                                   QWidget* parent)
    : QDialog(parent) {
    setObjectName("properties");
    const std::string shownName = NameForTextLine(fileName);
    setWindowTitle(QString::fromStdString("Properties of " + shownName));
    lines_.emplace_back("Catalog:", shownName);
    for (auto& line : VolumeFactLines(ReadVolumeFacts(catalog), [](const std::string& text) {
             return NameForTextLine(text);
         })) {
        lines_.push_back(std::move(line));
    }

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(fontMetrics().averageCharWidth() * 2);
    for (int row = 0; row < static_cast<int>(lines_.size()); ++row) {
        const auto& [label, value] = lines_[static_cast<size_t>(row)];
        auto* name = new QLabel(QString::fromStdString(label), this);
        auto* text = new QLabel(QString::fromStdString(value), this);
        // QLabel guesses the format by default, so a recorded name such as <b>x</b> would be drawn
        // as bold x instead of as written.
        for (QLabel* cell : {name, text}) cell->setTextFormat(Qt::PlainText);
        // The values can be copied (a root or a serial number to paste).
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(name, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(text, row, 1, Qt::AlignLeft | Qt::AlignTop);
    }
    // Extra width goes to the values, so the labels stay next to them when the dialog is widened.
    grid->setColumnStretch(1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    // The button box just emits accepted; without this connection OK would not close the dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    // The grid was made without a parent; adding it here gives it to the dialog's layout, which
    // deletes it.
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

}  // namespace ravlin
