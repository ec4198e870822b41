/*
 * Undoes an edit by the user when the whole resulting text is refused, going back to the last good
 * text in accepted_. It listens to textEdited, which Qt sends for user edits but not for setText,
 * so putting the text back does not call OnEdited again.
 */
#include "scan/window/filtered_edit.h"

#include "platform/posix/catalog_name.h"
#include "platform/qt/feedback.h"

namespace ravlin {

FilteredEdit::FilteredEdit(bool allowWildcards, QWidget* parent)
    : QLineEdit(parent), allowWildcards_(allowWildcards) {
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { OnEdited(text); });
}

void FilteredEdit::SetText(const QString& text) {
    // textEdited does not fire for setText, so accepted_ must be set here, or the next refused key
    // would bring back an older text.
    accepted_ = text;
    setText(text);
}

void FilteredEdit::OnEdited(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (IsAcceptedNameText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                           allowWildcards_)) {
        accepted_ = text;
        return;
    }
    // Put back what was there, with the caret where the change began.
    const int caret =
        std::max(0, cursorPosition() - static_cast<int>(text.size() - accepted_.size()));
    // With "ok" accepted and six refused characters pasted at its end, the cursor stands at 8 and
    // the text has grown by 6, so the caret goes back to 2.
    setText(accepted_);
    setCursorPosition(std::min(caret, static_cast<int>(accepted_.size())));
    MessageBeep();
}

}  // namespace ravlin
