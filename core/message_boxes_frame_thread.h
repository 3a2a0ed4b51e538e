#pragma once

#include "core/message_boxes.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Boxes raised by the frame thread (PLAY's client limit, CHECK FILES' and
// the close button's question). Each is shown on a thread of its own, so the
// window keeps drawing while the player reads it; what the answer brings is
// done on the frame thread, at the first frame after the answer came, with
// the box's texts and outcomes unchanged. One box at a time: the screens
// react to nothing while one is open, as behind a modal box, and a box
// raised meanwhile is not shown. Boxes of the worker threads keep holding
// only their own thread and do not come here.
class FrameThreadBoxes {
public:
    // Starts a procedure on a thread of its own; false when the system refused.
    using ThreadStart = std::function<bool(std::function<void()> procedure)>;

    FrameThreadBoxes(MessageBoxes& boxes, ThreadStart start) : boxes_(boxes), start_(std::move(start)) {}
    FrameThreadBoxes(const FrameThreadBoxes&) = delete;
    FrameThreadBoxes& operator=(const FrameThreadBoxes&) = delete;

    // Shows the box; then(answer) runs in a later deliverAnswers (a notice
    // answers true). A box that would not appear (a language outside the
    // seven) answers true at once, and then runs at once, as before; so does
    // a box that had to be shown on the calling thread because no thread
    // could be started. While a box is open: nothing, and false.
    bool ask(MessageBoxId box, std::function<void(bool ok)> then = {});

    void showClientLimitMessage() { ask(MessageBoxId::ClientLimit); }
    // OK runs onOk; Cancel does nothing.
    void confirmRestartCheck(std::function<void()> onOk) {
        ask(MessageBoxId::RestartCheck, [onOk = std::move(onOk)](bool ok) {
            if (ok && onOk) onOk();
        });
    }

    // On the frame thread, once a frame, before the screen is drawn: does
    // what the answer that came brings, and closes the box's turn.
    void deliverAnswers();

    // A box is open, or its answer not yet acted on.
    bool open() const { return static_cast<bool>(waiting_); }

private:
    // Shared with the box's thread, which may outlive nothing else of ours.
    struct Answer {
        std::mutex mutex;
        std::optional<bool> ok;
    };

    MessageBoxes& boxes_;
    ThreadStart start_;
    // Frame thread only: the open box's answer and what it brings.
    std::shared_ptr<Answer> waiting_;
    std::function<void(bool)> then_;
};
