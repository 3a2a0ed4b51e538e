#pragma once

#include "platform/dialog.h"

#include <optional>

// Questions for runs without a window: a fixed answer when one was given,
// otherwise asked on the terminal; without a terminal a question counts as
// Cancel, so an unattended run never waits for nobody.
class TerminalDialog : public Dialog {
public:
    explicit TerminalDialog(std::optional<bool> fixedAnswer) : fixedAnswer_(fixedAnswer) {}
    bool show(const std::string& title, const std::string& text, DialogButtons buttons) override;

private:
    std::optional<bool> fixedAnswer_;
};
