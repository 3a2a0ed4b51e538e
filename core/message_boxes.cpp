#include "core/message_boxes.h"

void MessageBoxes::notice(MessageBoxId box) {
    if (const char* text = messageText(box, language_.load())) dialog_.show(kMessageBoxTitle, text, DialogButtons::Ok);
}

bool MessageBoxes::question(MessageBoxId box) {
    const char* text = messageText(box, language_.load());
    return !text || dialog_.show(kMessageBoxTitle, text, DialogButtons::OkCancel);
}

bool MessageBoxes::show(MessageBoxId box) {
    if (isQuestion(box)) return question(box);
    notice(box);
    return true;
}

bool MessageBoxes::appears(MessageBoxId box) const { return messageText(box, language_.load()) != nullptr; }
