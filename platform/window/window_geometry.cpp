/*
 * Holds the launcher window's arithmetic, free of any window system calls. One function gives the
 * inset of a pixel row at the rounded corners, and both the visible spans and the hit test use it,
 * so what is shown and what counts as inside agree. The drag logic keeps only the last cursor
 * position between calls.
 */
#include "platform/window/window_geometry.h"

#include <cmath>

namespace {

// In the drawing area this gives columns 17 to 1130 and rows 3 to 610.
constexpr int kLeft = 25 - kFrameOffsetX, kTop = 35 - kFrameOffsetY;  // right and bottom excluded
constexpr int kRight = 1139 - kFrameOffsetX, kBottom = 643 - kFrameOffsetY;
constexpr double kCornerRadius = 7.5;                                // of a 15 × 15 ellipse

// Pixels cut from each side of row y by the rounded corners.
int cornerInset(int y) {
    double centreTop = kTop + kCornerRadius, centreBottom = kBottom - kCornerRadius;
    // Measured at the pixel's centre. For the top row, y = 3, dy is 7 and dx about 2.69, so 5
    // pixels are cut from each side.
    double row = y + 0.5;
    double dy = row < centreTop ? centreTop - row : row > centreBottom ? row - centreBottom : 0.0;
    if (dy <= 0) return 0;
    if (dy >= kCornerRadius) return static_cast<int>(kCornerRadius) + 1;
    double dx = std::sqrt(kCornerRadius * kCornerRadius - dy * dy);
    return static_cast<int>(std::lround(kCornerRadius - dx));
}

}  // namespace

WindowRect centredWindow(int screenWidth, int screenHeight) {
    return {screenWidth / 2 - 609, screenHeight / 2 - 361, kWindowWidth, kWindowHeight};
}

std::vector<WindowRect> visibleRegion() {
    std::vector<WindowRect> spans;
    for (int y = kTop; y < kBottom; ++y) {
        int inset = cornerInset(y);
        WindowRect row{kLeft + inset, y, kRight - kLeft - 2 * inset, 1};
        // Rows with the same inset grow one span: rows 6 and 7 both lose 1 pixel a side and share
        // one, and rows 8 to 605 form the tall middle one.
        if (!spans.empty() && spans.back().x == row.x && spans.back().width == row.width &&
            spans.back().y + spans.back().height == y) {
            ++spans.back().height;
        } else {
            spans.push_back(row);
        }
    }
    return spans;
}

bool insideVisibleRegion(int x, int y) {
    if (y < kTop || y >= kBottom) return false;
    int inset = cornerInset(y);
    return x >= kLeft + inset && x < kRight - inset;
}

std::optional<WindowRect> WindowDrag::onCursorMove(const WindowRect& window, int screenX, int screenY,
                                                   const MouseButtons& buttons) {
    const bool leftAlone = buttons.left && !buttons.right && !buttons.middle && !buttons.shift && !buttons.control;
    std::optional<WindowRect> moved;
    if (leftAlone && screenX >= window.x && screenX <= window.x + window.width && screenY >= window.y &&
        screenY <= window.y + kDragStripHeight) {
        moved = WindowRect{window.x + (screenX - lastX_), window.y + (screenY - lastY_), kWindowWidth, kWindowHeight};
    }
    // Stored on every call, dragging or not. Otherwise the first move of a new drag would jump by
    // the whole distance since the last one.
    lastX_ = screenX;
    lastY_ = screenY;
    return moved;
}
