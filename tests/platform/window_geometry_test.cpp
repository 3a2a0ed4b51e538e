/*
 * Pins down the window's fixed geometry in literal numbers: where a 1218 by 723 window lands on a
 * given screen, which of its pixels count as visible, and when cursor movement drags it. The
 * visible shape is checked through two views that must agree, a point test and a list of spans.
 * The drag cases feed a fresh WindowDrag two cursor positions and look at the window position it
 * returns, if any.
 */
#include "platform/window/window_geometry.h"

#include <gtest/gtest.h>

TEST(WindowGeometry, CentresWithTruncatingDivision) {
    // Screen and window sizes are halved separately, each rounding down: 800 / 2 - 723 / 2 = 400 -
    // 361 = 39, whereas (800 - 723) / 2 would give 38. A screen smaller than the window gives a
    // negative origin, such as 500 - 609 = -109, with no clamping to 0.
    auto w = centredWindow(1280, 800);
    EXPECT_EQ(w.x, 640 - 609);
    EXPECT_EQ(w.y, 400 - 361);
    auto odd = centredWindow(1001, 601);
    EXPECT_EQ(odd.x, 500 - 609);
    EXPECT_EQ(odd.y, 300 - 361);
    EXPECT_EQ(odd.width, 1218);
    EXPECT_EQ(odd.height, 723);
}

TEST(WindowGeometry, VisibleRegionIsTheRoundedRectangle) {
    // The framed window's (25, 35)-(1139, 643), moved by its frame to the
    // drawing area: (17, 3)-(1131, 611), where the background images lie.
    struct Case {
        int x, y;
        bool inside;
    } cases[] = {
        {17, 3, false},    {18, 4, false},   {24, 3, true},   {17, 10, true},   // top-left corner
        {1130, 610, false}, {1123, 610, true}, {1130, 603, true},               // bottom-right corner
        {500, 3, true},    {500, 610, true}, {500, 611, false}, {500, 2, false}, // edges, bottom excluded
        {1131, 300, false}, {1130, 300, true}, {16, 300, false}, {17, 300, true},
        {0, 0, false},     {1217, 722, false},
    };
    for (const auto& c : cases) EXPECT_EQ(insideVisibleRegion(c.x, c.y), c.inside) << c.x << "," << c.y;

    long area = 0;
    for (const auto& span : visibleRegion()) {
        area += static_cast<long>(span.width) * span.height;
        // Each span has to reach both edges of the shape on every row it covers, so the pixel just
        // outside either end must fail the point test.
        for (int y = span.y; y < span.y + span.height; ++y) {
            EXPECT_TRUE(insideVisibleRegion(span.x, y));
            EXPECT_FALSE(insideVisibleRegion(span.x - 1, y));
            EXPECT_TRUE(insideVisibleRegion(span.x + span.width - 1, y));
            EXPECT_FALSE(insideVisibleRegion(span.x + span.width, y));
        }
    }
    long full = 1114L * 608;
    EXPECT_LT(area, full);
    EXPECT_GT(area, full - 4 * 64);  // four small corners cut away
}

TEST(WindowDrag, MovesOnlyWithTheLeftButtonAloneInTheTopStrip) {
    const WindowRect window{100, 200, 1218, 723};
    struct Case {
        const char* name;
        int fromX, fromY, toX, toY;
        MouseButtons buttons;
        bool moves;
    } cases[] = {
        {"top strip", 300, 210, 320, 215, {true}, true},
        {"strip bottom edge", 300, 246, 310, 246, {true}, true},
        {"below the strip", 300, 247, 320, 247, {true}, false},
        {"no button", 300, 210, 320, 215, {}, false},
        {"with shift", 300, 210, 320, 215, {true, false, false, true}, false},
        {"with control", 300, 210, 320, 215, {true, false, false, false, true}, false},
        {"two buttons", 300, 210, 320, 215, {true, true}, false},
        {"left of the window", 120, 210, 99, 210, {true}, false},
    };
    for (const auto& c : cases) {
        WindowDrag drag;
        // The first move, with no button down, only gives the drag a position to measure from; the
        // second move is the one judged.
        drag.onCursorMove(window, c.fromX, c.fromY, {});
        auto moved = drag.onCursorMove(window, c.toX, c.toY, c.buttons);
        EXPECT_EQ(moved.has_value(), c.moves) << c.name;
        if (moved) {
            // The window shifts by the cursor's own travel: from (300, 210) to (320, 215) takes
            // the origin from (100, 200) to (120, 205).
            EXPECT_EQ(moved->x, window.x + c.toX - c.fromX) << c.name;
            EXPECT_EQ(moved->y, window.y + c.toY - c.fromY) << c.name;
        }
    }
}
