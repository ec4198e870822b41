// An edit field for catalog names and Find's name pattern: it takes only the
// characters that can be part of such a name (letters, digits and a few
// signs; with wildcards also ".", "?", "*" and the blank) and beeps at any
// other. The whole text is checked after every change, so pasted text is
// held to the same rule. User-interface thread only.
#pragma once

#include <QLineEdit>

namespace ravlin {

class FilteredEdit : public QLineEdit {
    Q_OBJECT

  public:
    explicit FilteredEdit(bool allowWildcards, QWidget* parent = nullptr);

    // Sets the text from code; it is not filtered.
    void SetText(const QString& text);

  private:
    void OnEdited(const QString& text);

    bool allowWildcards_;
    QString accepted_;
};

}  // namespace ravlin
