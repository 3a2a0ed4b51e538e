#pragma once

#include <imgui.h>

// Font and text colour for the items of one block, popped when it ends, so
// that an early return can never leave ImGui's stacks unbalanced.
class ScreenFont {
public:
    explicit ScreenFont(ImFont* font) { ImGui::PushFont(font); }
    ~ScreenFont() { ImGui::PopFont(); }
    ScreenFont(const ScreenFont&) = delete;
    ScreenFont& operator=(const ScreenFont&) = delete;
};

class ScreenText {
public:
    ScreenText(ImFont* font, ImU32 color) : font_(font) { ImGui::PushStyleColor(ImGuiCol_Text, color); }
    ~ScreenText() { ImGui::PopStyleColor(); }
    ScreenText(const ScreenText&) = delete;
    ScreenText& operator=(const ScreenText&) = delete;

private:
    ScreenFont font_;
};
