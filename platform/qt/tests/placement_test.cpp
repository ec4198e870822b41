/*
 * Checks how a window placement is packed into 22 bytes and read back, when it fits a desktop
 * rectangle, and how it is applied to a live widget. Width is right minus left and height is
 * bottom minus top. The last test needs a shown window because it sets and reads real geometry.
 */
#include "platform/qt/placement.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

namespace ravlin {
namespace {

TEST(WindowPlacement, TwentyTwoLittleEndianBytes) {
    WindowPlacement p;
    p.showCommand = WindowPlacement::kShowMaximized;
    p.left = 40;
    p.top = -2;
    p.right = 700;
    p.bottom = 0x1234;
    const std::string bytes = p.Encode();
    // The length is passed explicitly because the literal holds zero bytes. Numbers are stored low
    // byte first: 700 is 0x02BC, so "\xbc\x02", and -2 is "\xfe\xff".
    const std::string expected(
        "\x16\x00\x00\x00\x03\x00\xff\xff\xff\xff\xff\xff\xff\xff"
        "\x28\x00\xfe\xff\xbc\x02\x34\x12",
        22);
    EXPECT_EQ(bytes, expected);
    auto back = WindowPlacement::Decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Encode(), bytes);
    // The height is 0x1234 - (-2) = 0x1236.
    EXPECT_EQ(back->NormalRect(), QRect(40, -2, 660, 0x1236));
    // Only the exact length decodes: one byte less, one more or none is refused.
    EXPECT_FALSE(WindowPlacement::Decode(bytes.substr(0, 21)));
    EXPECT_FALSE(WindowPlacement::Decode(bytes + '\0'));
    EXPECT_FALSE(WindowPlacement::Decode(""));
}

TEST(WindowPlacement, BothCornersMustLieInsideTheDesktop) {
    // This rectangle covers x 0 to 1023 and y 0 to 767.
    const QRect desktop(0, 0, 1024, 768);
    struct Case {
        int left, top, right, bottom;
        bool fits;
    } cases[] = {
        {0, 0, 1023, 767, true},  {10, 10, 500, 400, true},
        {0, 0, 1024, 767, false}, {0, 0, 1023, 768, false},  // the far edges are outside
        {-1, 0, 500, 400, false}, {900, 600, 1400, 900, false},
    };
    for (const Case& c : cases) {
        WindowPlacement p;
        p.left = static_cast<int16_t>(c.left);
        p.top = static_cast<int16_t>(c.top);
        p.right = static_cast<int16_t>(c.right);
        p.bottom = static_cast<int16_t>(c.bottom);
        EXPECT_EQ(FitsDesktop(p, desktop), c.fits)
            << c.left << "," << c.top << " " << c.right << "," << c.bottom;
    }
    EXPECT_FALSE(DesktopRect().isEmpty());
}

TEST(WindowPlacement, AppliedGeometryComesBack) {
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    WindowPlacement p;
    p.left = 30;
    p.top = 40;
    p.right = 530;
    p.bottom = 440;
    ApplyPlacement(window, p);
    EXPECT_EQ(window.geometry(), QRect(30, 40, 500, 400));
    const WindowPlacement read = PlacementOf(window);
    // Comparing the encoded bytes covers the show command as well as the corners.
    EXPECT_EQ(read.Encode(), p.Encode());
}

}  // namespace
}  // namespace ravlin
