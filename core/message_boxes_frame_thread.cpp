#include "core/message_boxes_frame_thread.h"

bool FrameThreadBoxes::ask(MessageBoxId box, std::function<void(bool ok)> then) {
    if (waiting_) return false;
    if (!boxes_.appears(box)) {
        const bool ok = boxes_.show(box);
        if (then) then(ok);
        return true;
    }
    auto answer = std::make_shared<Answer>();
    MessageBoxes& boxes = boxes_;
    auto showBox = [answer, &boxes, box] {
        const bool ok = boxes.show(box);
        std::lock_guard lock(answer->mutex);
        answer->ok = ok;
    };
    const bool started = start_ && start_(showBox);
    if (!started) {
        const bool ok = boxes_.show(box);
        if (then) then(ok);
        return true;
    }
    waiting_ = std::move(answer);
    then_ = std::move(then);
    return true;
}

void FrameThreadBoxes::deliverAnswers() {
    if (!waiting_) return;
    std::optional<bool> ok;
    {
        std::lock_guard lock(waiting_->mutex);
        ok = waiting_->ok;
    }
    if (!ok) return;
    waiting_.reset();
    auto then = std::move(then_);
    then_ = nullptr;
    if (then) then(*ok);
}
