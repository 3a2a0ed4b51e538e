#pragma once

#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS
#endif
#include <imgui.h>
#include <imgui_internal.h>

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

// Enter (or the keypad's Enter) pressed in this frame while a text field is
// being edited: the login form and the add-account form each have only
// their own two fields. Asked before the fields are drawn, since a field
// lets go of the keyboard when Enter is pressed in it.
inline bool enterInTextField() {
    const ImGuiID active = ImGui::GetActiveID();
    if (active == 0 || !ImGui::GetInputTextState(active)) return false;
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}
