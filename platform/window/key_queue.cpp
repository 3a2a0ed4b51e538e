#include "platform/window/key_queue.h"

#include <algorithm>

std::vector<KeyInput> KeyQueue::takeFrame() {
    std::vector<KeyInput> frame;
    std::vector<int> changed;  // keys that changed in this frame
    bool pressed = false;      // a key other than a modifier was pressed in this frame
    while (!waiting_.empty()) {
        const KeyInput& next = waiting_.front();
        if (next.kind == KeyInput::Kind::Character) {
            if (pressed) break;
        } else {
            if (std::find(changed.begin(), changed.end(), next.key) != changed.end()) break;
            if (next.modifier && pressed) break;
            changed.push_back(next.key);
            if (next.down && !next.modifier) pressed = true;
        }
        frame.push_back(next);
        waiting_.pop_front();
    }
    return frame;
}
