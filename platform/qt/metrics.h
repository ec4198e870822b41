// Converting the window's design figures to pixels.
//
// Dialog layouts are given in dialog units of the dialog font: a horizontal
// unit is a quarter of the font's average character width, a vertical unit
// an eighth of its height. The owner-drawn lists' pixel figures were made
// for a font 8 pixels high and grow with the list font's height.
#pragma once

#include <QFont>
#include <QRect>

namespace ravlin {

class DialogUnits {
  public:
    DialogUnits(int averageCharWidth, int charHeight)
        : averageCharWidth_(averageCharWidth), charHeight_(charHeight) {}
    // From a font: the average width of the 52 letters, the font's height.
    static DialogUnits FromFont(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;

    int AverageCharWidth() const { return averageCharWidth_; }
    int CharHeight() const { return charHeight_; }

  private:
    int averageCharWidth_;
    int charHeight_;
};

// A pixel figure made for an 8-pixel font, for a list font of fontHeight
// pixels (rounded to the nearest pixel). With fontHeight 8 it is unchanged.
int ScalePixels(int designPixels, int fontHeight);

}  // namespace ravlin
