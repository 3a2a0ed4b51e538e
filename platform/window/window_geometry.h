#pragma once

#include <optional>
#include <vector>

// The launcher window: a fixed 1218 × 723 frame of which only a rounded
// rectangle is visible, dragged by its top strip. The launcher was laid out
// for a window whose frame adds a caption and borders: measured from the
// outer corner, the visible rectangle starts at (25, 35) and the drag strip is
// 78 pixels high. Here the window has no frame, so both are measured from the
// drawing area, which that frame moved by (8, 32): the rectangle then covers
// the screens' background images exactly.
inline constexpr int kWindowWidth = 1218;
inline constexpr int kWindowHeight = 723;
inline constexpr int kFrameOffsetX = 8;
inline constexpr int kFrameOffsetY = 32;
inline constexpr int kDragStripHeight = 78 - kFrameOffsetY;

struct WindowRect {
    int x, y, width, height;
};

// Centred on a screen of the given size (signed, truncating division).
WindowRect centredWindow(int screenWidth, int screenHeight);

// The visible region as horizontal spans, one rectangle per run of rows of
// equal width: the rounded rectangle (25, 35)–(1139, 643) of the framed
// window, right and bottom edges excluded, with 15 × 15 corner ellipses.
std::vector<WindowRect> visibleRegion();
bool insideVisibleRegion(int x, int y);

struct MouseButtons {
    bool left = false, right = false, middle = false;
    bool shift = false, control = false;
};

// Follows cursor moves in screen coordinates and says where the window goes:
// only while the left button alone is held and the cursor is within the
// window's top strip, by the cursor's movement since the last event.
class WindowDrag {
public:
    std::optional<WindowRect> onCursorMove(const WindowRect& window, int screenX, int screenY,
                                           const MouseButtons& buttons);

private:
    int lastX_ = 0, lastY_ = 0;
};
