/*
 * Records each box, then answers it from a queue; one mutex guards both.
 */
#include "platform/scripted_dialog.h"

void ScriptedDialog::queueAnswers(std::initializer_list<bool> answers) {
    std::lock_guard lock(mutex_);
    answers_.insert(answers_.end(), answers);
}

bool ScriptedDialog::show(const std::string& title, const std::string& text, DialogButtons buttons) {
    std::lock_guard lock(mutex_);
    shown_.push_back({title, text, buttons});
    // A plain notice is recorded but uses up no queued answer.
    if (buttons == DialogButtons::Ok) return true;
    if (answers_.empty()) return defaultAnswer_;
    bool answer = answers_.front();
    answers_.pop_front();
    return answer;
}

std::vector<ScriptedDialog::Shown> ScriptedDialog::shown() const {
    // The copy is made under the lock, so later boxes do not change it.
    std::lock_guard lock(mutex_);
    return shown_;
}
