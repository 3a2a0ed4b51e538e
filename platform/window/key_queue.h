#pragma once

#include <deque>
#include <vector>

// One key change or one typed character, in the order the window system
// reported them.
struct KeyInput {
    enum class Kind { Key, Character };
    Kind kind = Kind::Key;
    int key = 0;                 // Key: the window system's key code
    bool down = false;           // Key: pressed (true) or released
    bool modifier = false;       // Key: Shift, Ctrl, Alt or Super
    unsigned int character = 0;  // Character: the Unicode code point

    static KeyInput press(int key, bool modifier = false) { return {Kind::Key, key, true, modifier, 0}; }
    static KeyInput release(int key, bool modifier = false) { return {Kind::Key, key, false, modifier, 0}; }
    static KeyInput typed(unsigned int character) { return {Kind::Character, 0, false, false, character}; }
    bool operator==(const KeyInput&) const = default;
};

// Keys and characters wait here between frames, so that a key pressed and
// released between two frames still reaches the interface: the interface
// library sees only whether a key is down when a frame starts, and reads a
// frame's typed characters before its key presses, under the modifiers as
// they stand at the end of the frame. Each frame therefore takes from the
// front of the queue only what it can show as it happened:
//   - each key changes at most once in a frame (a press and its release go
//     to two frames);
//   - a modifier changes only before the frame's first other key press, so
//     Ctrl+A is seen with Ctrl held and a press after Ctrl's release without;
//   - a character comes only before the frame's first other key press, so
//     text typed after a Backspace is not put in front of it.
// Everything else waits for the next frame, in order; nothing is dropped.
// Used on the thread that polls the window's events and builds the frames.
class KeyQueue {
public:
    void push(const KeyInput& input) { waiting_.push_back(input); }
    // What the next frame applies, in order; empty when nothing waits.
    std::vector<KeyInput> takeFrame();
    bool empty() const { return waiting_.empty(); }

private:
    std::deque<KeyInput> waiting_;
};
