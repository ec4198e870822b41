/*
 * Sets the window's title and smallest size and merely stores the start-up Find flag.
 */
#include "browser/window/main_window.h"

namespace ravlin {

MainWindow::MainWindow(bool findAtStart, QWidget* parent)
    : QWidget(parent), findAtStart_(findAtStart) {
    setWindowTitle("Ravlin");
    setMinimumSize(420, 340);
}

MainWindow::~MainWindow() = default;

}  // namespace ravlin
