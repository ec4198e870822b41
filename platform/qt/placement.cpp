/*
 * Converts between a window's geometry, a block of 16-bit fields and its stored bytes. PlacementOf
 * fills the block from a window and ApplyPlacement does the reverse, while Encode and Decode must
 * keep the same field order and offsets. FitsDesktop lets a caller check a block against the
 * screens before applying it; ApplyPlacement makes no such check.
 */
#include "platform/qt/placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace ravlin {
namespace {

int16_t Clamp16(int value) {
    // Coordinates beyond 16 bits stop at the limit instead of wrapping: 40000 is stored as 32767,
    // not as -25536.
    return static_cast<int16_t>(std::clamp(value, -32768, 32767));
}

void Put(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

uint16_t Get(std::string_view bytes, size_t at) {
    // Each byte goes through uint8_t first: where char is signed, a low byte of 0xFF would
    // otherwise extend into the high byte.
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

bool OnWayland() {
    return QGuiApplication::platformName().startsWith("wayland");
}

}  // namespace

std::string WindowPlacement::Encode() const {
    std::string out;
    out.reserve(kSize);
    for (uint16_t field : {length, flags, showCommand, static_cast<uint16_t>(minimizedX),
                           static_cast<uint16_t>(minimizedY), static_cast<uint16_t>(maximizedX),
                           static_cast<uint16_t>(maximizedY), static_cast<uint16_t>(left),
                           static_cast<uint16_t>(top), static_cast<uint16_t>(right),
                           static_cast<uint16_t>(bottom)}) {
        Put(out, field);
    }
    return out;
}

std::optional<WindowPlacement> WindowPlacement::Decode(std::string_view bytes) {
    if (bytes.size() != kSize) return std::nullopt;
    WindowPlacement p;
    p.length = Get(bytes, 0);
    p.flags = Get(bytes, 2);
    p.showCommand = Get(bytes, 4);
    p.minimizedX = static_cast<int16_t>(Get(bytes, 6));
    p.minimizedY = static_cast<int16_t>(Get(bytes, 8));
    p.maximizedX = static_cast<int16_t>(Get(bytes, 10));
    p.maximizedY = static_cast<int16_t>(Get(bytes, 12));
    p.left = static_cast<int16_t>(Get(bytes, 14));
    p.top = static_cast<int16_t>(Get(bytes, 16));
    p.right = static_cast<int16_t>(Get(bytes, 18));
    p.bottom = static_cast<int16_t>(Get(bytes, 20));
    return p;
}

WindowPlacement PlacementOf(const QWidget& window) {
    WindowPlacement p;
    const bool restored = !(window.isMaximized() || window.isMinimized());
    QRect normal = window.normalGeometry();
    // For a restored window the current geometry is the normal one; it also serves when Qt has no
    // normal geometry to give.
    if (restored || !normal.isValid()) normal = window.geometry();
    p.left = Clamp16(normal.left());
    p.top = Clamp16(normal.top());
    // The edge is left plus width, one past QRect::right(): left 100 and width 800 give 900, and
    // ApplyPlacement gets 800 back by subtracting.
    p.right = Clamp16(normal.left() + normal.width());
    p.bottom = Clamp16(normal.top() + normal.height());
    // Minimized is tested first, so a maximized window that has been minimized is stored as
    // minimized.
    if (window.isMinimized()) {
        p.showCommand = WindowPlacement::kShowMinimized;
    } else if (window.isMaximized()) {
        p.showCommand = WindowPlacement::kShowMaximized;
    }
    return p;
}

QRect DesktopRect() {
    QRect desktop;
    // Starts from a null rectangle, which the union ignores. With no screens it stays null, and no
    // placement fits it.
    for (QScreen* screen : QGuiApplication::screens()) desktop |= screen->geometry();
    return desktop;
}

bool FitsDesktop(const WindowPlacement& placement, const QRect& desktop) {
    // The desktop's right and bottom edges lie just outside it.
    auto inside = [&](int x, int y) {
        // On a desktop from 0 with a width of 1920, x = 1919 is inside and 1920 is not.
        return x >= desktop.left() && x < desktop.left() + desktop.width() && y >= desktop.top() &&
               y < desktop.top() + desktop.height();
    };
    return inside(placement.left, placement.top) && inside(placement.right, placement.bottom);
}

void ApplyPlacement(QWidget& window, const WindowPlacement& placement) {
    const QRect normal(placement.left, placement.top, placement.right - placement.left,
                       placement.bottom - placement.top);
    // Wayland gives clients no say in their position, so only the size is of use.
    if (OnWayland()) {
        window.resize(normal.size());
    } else {
        window.setGeometry(normal);
    }
    if (placement.showCommand == WindowPlacement::kShowMaximized) {
        // The normal geometry is set before this, so the window has a size to be restored to.
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    } else if (placement.showCommand == WindowPlacement::kShowMinimized) {
        window.setWindowState(window.windowState() | Qt::WindowMinimized);
    }
}

}  // namespace ravlin
