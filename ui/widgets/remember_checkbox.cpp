/*
 * Draws a checkbox whose value lives in the shared LauncherState instead of a caller's variable,
 * and offers a helper that shifts the layout cursor.
 */
#include "ui/widgets.h"
#include "ui/widgets/widget_item.h"

bool RememberCheckbox(const char* label) {
    ImGuiWindow* window = widgetWindow();
    if (!window) return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGuiID id = window->GetID(label);
    ImVec2 labelSize = ImGui::CalcTextSize(label, nullptr, true);
    const float square = 16.0f;
    // With a label 80 wide and an inner spacing of 4 the item is 16 + 4 + 80 = 100 wide; a label
    // with no visible text leaves just the square.
    ImVec2 size(square + (labelSize.x > 0 ? style.ItemInnerSpacing.x + labelSize.x : 0.0f),
                labelSize.y + style.FramePadding.y * 2.0f);
    ImRect bb;
    if (!addItem(window, id, size, bb, style.FramePadding.y)) return false;
    bool hovered = false, held = false;
    // The hit area is the whole item, so a press on the label toggles too.
    bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, 0);
    LauncherState* state = widgetResources().state;
    // Toggled before the drawing below, so the mark changes in the same frame. Without a state the
    // press is still returned, but nothing toggles.
    if (pressed && state) {
        state->ui.rememberAccount = !state->ui.rememberAccount;
        ImGui::MarkItemEdited(id);
    }
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImRect box(bb.Min, bb.Min + ImVec2(square, square));
    const ImU32 teal = packedColor(31, 129, 136);
    window->DrawList->AddRect(box.Min, box.Max, teal, 3.0f, 0, 1.0f);
    if (state && state->ui.rememberAccount)
        ImGui::RenderCheckMark(window->DrawList, box.Min + ImVec2(2, 2), teal, 12.0f);
    if (labelSize.x > 0)
        window->DrawList->AddText(ImVec2(box.Max.x + style.ItemInnerSpacing.x + 3, box.Min.y),
                                  ImGui::GetColorU32(ImGuiCol_Text), label, ImGui::FindRenderedTextEnd(label));
    return pressed;
}

void OffsetCursorPos(const ImVec2& delta) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    window->DC.CursorPos += delta;  // the window's extent is left as it was
}
