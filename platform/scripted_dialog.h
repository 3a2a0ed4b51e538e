#pragma once

#include "platform/dialog.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

// Answers boxes from a script instead of a player: for tests and for
// unattended runs. Every box shown is recorded.
class ScriptedDialog : public Dialog {
public:
    struct Shown {
        std::string title;
        std::string text;
        DialogButtons buttons;
    };

    explicit ScriptedDialog(bool defaultAnswer = true) : defaultAnswer_(defaultAnswer) {}

    // Answers for the next questions, in order; when they run out the
    // default answer is given.
    void queueAnswers(std::initializer_list<bool> answers);

    bool show(const std::string& title, const std::string& text, DialogButtons buttons) override;

    std::vector<Shown> shown() const;

private:
    mutable std::mutex mutex_;
    std::deque<bool> answers_;
    std::vector<Shown> shown_;
    bool defaultAnswer_;
};
