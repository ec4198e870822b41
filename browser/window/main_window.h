// The browser's main window: the catalog list, the directory list and the
// file list, with the menu and the status texts.
//
// One instance lives for the whole desktop session (RunDesktop owns it). It
// runs on the user-interface thread only.
#pragma once

#include <QWidget>

namespace ravlin {

class MainWindow : public QWidget {
    Q_OBJECT

  public:
    // findAtStart: open Find as soon as the window has been shown.
    explicit MainWindow(bool findAtStart, QWidget* parent = nullptr);
    ~MainWindow() override;

    bool FindAtStart() const { return findAtStart_; }

  private:
    bool findAtStart_;
};

}  // namespace ravlin
