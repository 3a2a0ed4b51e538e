/*
 * Reads the language once per call, fetches the box's text and shows it; a question also returns
 * the answer.
 */
#include "core/message_boxes.h"

void MessageBoxes::notice(MessageBoxId box) {
    if (const char* text = messageText(box, language_.load())) dialog_.show(kMessageBoxTitle, text, DialogButtons::Ok);
}

bool MessageBoxes::question(MessageBoxId box) {
    const char* text = messageText(box, language_.load());
    return !text || dialog_.show(kMessageBoxTitle, text, DialogButtons::OkCancel);
}
