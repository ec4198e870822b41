// An edit field for names: it takes only the characters that a catalog or
// file name may hold. Every change is checked as a whole against the text
// before it, so a paste or a drop is held to the same rule as a typed key:
// the characters it adds must all be accepted (removing characters is always
// allowed, so a name read from the disk stays editable). A refused change
// leaves the text as it was and sounds the message beep.
//
// Accepted: ASCII letters and digits, the extra name characters
// $ % ' + - @ { } ~ ` ! # ( ) & _ and letters beyond ASCII; with wildcards
// also ". ? * " (dot, question mark, asterisk, blank) for Find's pattern.
// Text set by the program (a catalog name read from the disk) is shown as it
// is. User-interface thread only.
#pragma once

#include <QLineEdit>
#include <QValidator>

namespace ravlin {

// The rule of a FilteredEdit as a validator: a proposed text is acceptable
// when what it adds to the edit's current text is all accepted, and invalid
// otherwise (never intermediate).
class NameValidator : public QValidator {
    Q_OBJECT

  public:
    explicit NameValidator(bool allowWildcards) : allowWildcards_(allowWildcards) {}
    State validate(QString& input, int& position) const override;
    // The text the edit holds now: the line edit has already changed its
    // own text when it asks, so the edit reports every accepted text here.
    void SetCurrent(const QString& text) { current_ = text; }

  private:
    bool allowWildcards_;
    QString current_;
};

class FilteredEdit : public QLineEdit {
    Q_OBJECT

  public:
    explicit FilteredEdit(bool allowWildcards, QWidget* parent = nullptr);

    bool AllowWildcards() const { return allowWildcards_; }
    // The text as UTF-8, and setting it from the program (not filtered).
    std::string Text() const;
    void SetText(const std::string& text);

  private:
    bool allowWildcards_;
    NameValidator validator_;
};

}  // namespace ravlin
