#include "desktop/filtered_edit.h"

#include <algorithm>

#include "platform/posix/catalog_name.h"
#include "platform/qt/feedback.h"

namespace ravlin {

QValidator::State NameValidator::validate(QString& input, int&) const {
    // The added part is what lies between the prefix and the suffix that the
    // proposed text shares with the current one.
    const QString& current = current_;
    const qsizetype shorter = std::min(current.size(), input.size());
    qsizetype prefix = 0;
    while (prefix < shorter && current[prefix] == input[prefix]) ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           current[current.size() - 1 - suffix] == input[input.size() - 1 - suffix]) {
        ++suffix;
    }
    const QByteArray bytes = input.mid(prefix, input.size() - prefix - suffix).toUtf8();
    return IsAcceptedNameText(std::string_view(bytes.constData(), bytes.size()), allowWildcards_)
               ? Acceptable
               : Invalid;
}

FilteredEdit::FilteredEdit(bool allowWildcards, QWidget* parent)
    : QLineEdit(parent), allowWildcards_(allowWildcards), validator_(allowWildcards) {
    setValidator(&validator_);
    // The line edit refuses what the validator calls invalid (and what would
    // pass the length limit) and reports it here.
    connect(this, &QLineEdit::inputRejected, this, [] { MessageBeep(); });
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString& text) { validator_.SetCurrent(text); });
}

std::string FilteredEdit::Text() const {
    return text().toUtf8().toStdString();
}

void FilteredEdit::SetText(const std::string& text) {
    setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace ravlin
