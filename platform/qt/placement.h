// The window placement block kept in the catalog index: 22 bytes of 16-bit
// little-endian fields (length 22, flags, show command, the minimized and
// maximized positions, the normal rectangle as left, top, right, bottom),
// filled from a window's geometry and applied back to it.
//
// The rectangle is the window's client area in desktop coordinates. Where
// the window system gives no positions (Wayland), only the size is applied.
#pragma once

#include <QRect>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace ravlin {

struct WindowPlacement {
    static constexpr uint16_t kSize = 22;
    enum ShowCommand : uint16_t { kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3 };

    uint16_t length = kSize;
    uint16_t flags = 0;
    uint16_t showCommand = kShowNormal;
    int16_t minimizedX = -1, minimizedY = -1;
    int16_t maximizedX = -1, maximizedY = -1;
    int16_t left = 0, top = 0, right = 0, bottom = 0;

    // The 22 bytes as stored.
    std::string Encode() const;
    // A block of exactly 22 bytes; anything else is no placement.
    static std::optional<WindowPlacement> Decode(std::string_view bytes);

    QRect NormalRect() const { return QRect(left, top, right - left, bottom - top); }
};

// The placement of a top-level window: its normal (restored) geometry and
// whether it is minimized or maximized.
WindowPlacement PlacementOf(const QWidget& window);

// The rectangle of the whole desktop (every screen).
QRect DesktopRect();

// Whether the normal rectangle's top-left and bottom-right corners both lie
// inside the desktop, whose right and bottom edges do not belong to it.
bool FitsDesktop(const WindowPlacement& placement, const QRect& desktop);

// Gives the window the placement's geometry and show command.
void ApplyPlacement(QWidget& window, const WindowPlacement& placement);

}  // namespace ravlin
