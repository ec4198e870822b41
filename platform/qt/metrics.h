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
        : DialogUnits(averageCharWidth, 1, charHeight, 1) {}
    // For a character cell of a fractional size (widthNumerator /
    // widthDenominator by heightNumerator / heightDenominator pixels), such as
    // a design size scaled to a font, so that no rounding of the cell adds up
    // across a whole dialog.
    DialogUnits(int widthNumerator, int widthDenominator, int heightNumerator,
                int heightDenominator);
    // From a font: the average width of the 52 letters, the font's height.
    static DialogUnits FromFont(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;

    // The character cell, rounded to whole pixels.
    int AverageCharWidth() const;
    int CharHeight() const;

  private:
    int widthNumerator_;
    int widthDenominator_;
    int heightNumerator_;
    int heightDenominator_;
};

// A pixel figure made for an 8-pixel font, for a list font of fontHeight
// pixels (rounded to the nearest pixel). With fontHeight 8 it is unchanged.
int ScalePixels(int designPixels, int fontHeight);

}  // namespace ravlin
