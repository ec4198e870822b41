/*
 * Converts dialog units and design pixels to screen pixels, holding the character cell as two
 * fractions and rounding only when a result is asked for.
 */
#include "platform/qt/metrics.h"

#include <QFontMetrics>
#include <QString>
#include <algorithm>

namespace ravlin {
namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    // Division truncates toward zero, so half of c, which must be positive, is added with the
    // product's sign: 42 / 4 gives 11 and -42 / 4 gives -11.
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

DialogUnits DialogUnits::FromFont(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Rounds the average of 52 letters: a width of 338 gives 13, then 14 / 2 = 7.
    return DialogUnits((letters / 26 + 1) / 2, metrics.height());
}

DialogUnits::DialogUnits(int widthNumerator, int widthDenominator, int heightNumerator,
                         int heightDenominator)
    : widthNumerator_(widthNumerator),
      widthDenominator_(std::max(1, widthDenominator)),
      heightNumerator_(heightNumerator),
      heightDenominator_(std::max(1, heightDenominator)) {}

int DialogUnits::AverageCharWidth() const {
    return MulDiv(widthNumerator_, 1, widthDenominator_);
}
int DialogUnits::CharHeight() const {
    return MulDiv(heightNumerator_, 1, heightDenominator_);
}

int DialogUnits::X(int units) const {
    // With a cell 13/2 wide, 10 units give 130 / 8, so 16; a cell rounded to 7 would give 18.
    return MulDiv(units, widthNumerator_, 4 * widthDenominator_);
}
int DialogUnits::Y(int units) const {
    return MulDiv(units, heightNumerator_, 8 * heightDenominator_);
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    return QRect(X(x), Y(y), X(width), Y(height));
}

int ScalePixels(int designPixels, int fontHeight) {
    return MulDiv(designPixels, fontHeight, 8);
}

}  // namespace ravlin
