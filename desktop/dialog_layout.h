// Placing a dialog's controls by dialog units of the dialog's font, so the
// dialogs keep their designed proportions at any font size.
#pragma once

#include <QWidget>

#include "platform/qt/metrics.h"

namespace ravlin {

inline void PlaceControl(QWidget& control, const DialogUnits& units, int x, int y, int width,
                         int height) {
    control.setGeometry(units.Rect(x, y, width, height));
}

}  // namespace ravlin
