// The two information dialogs of the main window: the Introduction (shown
// at start when there is no catalog, and on F1) and About.
#pragma once

#include <QDialog>

namespace ravlin {

class IntroductionDialog : public QDialog {
    Q_OBJECT

  public:
    explicit IntroductionDialog(QWidget* parent = nullptr);

  protected:
    // A pop-up without a caption draws its own border.
    void paintEvent(QPaintEvent* event) override;
};

class AboutDialog : public QDialog {
    Q_OBJECT

  public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace ravlin
