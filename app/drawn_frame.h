#pragma once

#include <vector>

struct ImDrawData;

// What the frame on screen draws, kept byte for byte, so that a new frame
// that would look the same is not drawn again: whatever the screens show
// (state, clocks, hover, a blinking text cursor) reaches the draw data.
class DrawnFrame {
public:
    // True when drawData draws anything the kept frame does not.
    bool differs(const ImDrawData& drawData);
    // The frame last compared is now the one on screen.
    void keep();

private:
    std::vector<unsigned char> shown_;
    std::vector<unsigned char> next_;
};
