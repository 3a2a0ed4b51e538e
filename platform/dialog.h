#pragma once

#include <string>

enum class DialogButtons { Ok, OkCancel };

// A modal system dialog without an owner window. show() blocks only the
// calling thread and is true only when the player chose OK.
class Dialog {
public:
    virtual ~Dialog() = default;
    virtual bool show(const std::string& title, const std::string& text, DialogButtons buttons) = 0;
};
