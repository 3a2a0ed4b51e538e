#pragma once

#include "platform/dialog.h"

#include <string>
#include <vector>

// One zenity process per box. A box that cannot be shown (no zenity, no
// display) or that the player closes counts as Cancel.
class ZenityDialog : public Dialog {
public:
    bool show(const std::string& title, const std::string& text, DialogButtons buttons) override;

    // The argument vector for one box.
    static std::vector<std::string> arguments(const std::string& title, const std::string& text,
                                              DialogButtons buttons);
};
