#include "platform/qt/metrics.h"

#include <QFontMetrics>
#include <QString>

namespace ravlin {
namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

DialogUnits DialogUnits::FromFont(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return DialogUnits((letters / 26 + 1) / 2, metrics.height());
}

int DialogUnits::X(int units) const {
    return MulDiv(units, averageCharWidth_, 4);
}
int DialogUnits::Y(int units) const {
    return MulDiv(units, charHeight_, 8);
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    return QRect(X(x), Y(y), X(width), Y(height));
}

int ScalePixels(int designPixels, int fontHeight) {
    return MulDiv(designPixels, fontHeight, 8);
}

}  // namespace ravlin
