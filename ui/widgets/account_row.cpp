/*
 * Draws one saved-account row and reports clicks on its tick box and delete cross. The whole row
 * is a single ImGui button, and the mouse position sorts out which of the two small areas a press
 * belongs to; a press elsewhere changes nothing. The tick is flipped through the caller's
 * variable, while a deletion is just returned for the caller to carry out.
 */
#include "ui/widgets.h"
#include "ui/widgets/widget_item.h"

#include <cstring>

bool AccountRow(const char* label, const char* login, const ImVec2& size, bool& autorun, const char* status,
                ImU32 rowColor) {
    ImGuiWindow* window = widgetWindow();
    if (!window) return false;
    const WidgetResources& r = widgetResources();
    ImFont* font = r.defaultFont ? r.defaultFont : ImGui::GetFont();
    ImGui::PushFont(font);
    ImGuiID id = window->GetID(label);
    ImVec2 loginSize = ImGui::CalcTextSize(login, nullptr, true);
    ImRect bb;
    bool deleted = false;
    if (addItem(window, id, textItemSize(size, loginSize), bb, ImGui::GetStyle().FramePadding.y)) {
        bool hovered = false, held = false;
        bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, repeatFlags());
        const float y0 = bb.Min.y + 15;
        const ImVec2 autorunMin(bb.Min.x + 638, y0), deleteMin(bb.Min.x + 727, y0);
        const bool onAutorun = hovered && ImGui::IsMouseHoveringRect(autorunMin, autorunMin + ImVec2(18, 18));
        const bool onDelete = hovered && ImGui::IsMouseHoveringRect(deleteMin, deleteMin + ImVec2(16, 16));
        // Flipped before the drawing, so the new tick shows in the same frame.
        if (onAutorun && pressed) autorun = !autorun;

        ImDrawList* draw = window->DrawList;
        draw->AddRectFilled(bb.Min, bb.Max, rowColor);
        draw->AddImage(r.iconAccount, ImVec2(bb.Min.x + 20, y0), ImVec2(bb.Min.x + 40, y0 + 20));
        draw->AddText(ImVec2(bb.Min.x + 50, bb.Min.y + static_cast<float>(static_cast<int>(bb.GetHeight() * 0.5f - loginSize.y * 0.5f))),
                      packedColor(218, 218, 218), login);
        // A status other than on, off or error leaves this place blank.
        if (std::strcmp(status, "on") == 0 || std::strcmp(status, "off") == 0) {
            ImTextureID dot = std::strcmp(status, "on") == 0 ? r.statusOn : r.statusOff;
            draw->AddImage(dot, ImVec2(bb.Min.x + 550, y0), ImVec2(bb.Min.x + 568, y0 + 18));
        } else if (std::strcmp(status, "error") == 0) {
            const char* text = "Login failed";
            float width = ImGui::CalcTextSize(text).x;
            // 559 is the middle of the dot's span, 550 to 568, so text and dot share a centre; a
            // text 90 wide starts at 514.
            draw->AddText(ImVec2(bb.Min.x + 559 - width * 0.5f, y0), packedColor(190, 87, 73), text);
        }
        draw->AddImage(autorun ? r.checkboxOn : r.checkboxOff, autorunMin, autorunMin + ImVec2(18, 18));
        if (onAutorun) {
            overlay(ImRect(autorunMin, autorunMin + ImVec2(18, 18)), packedColor(255, 255, 255, 20), 4.0f);
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        draw->AddImage(onDelete ? r.deleteCrossHover : r.deleteCross, deleteMin, deleteMin + ImVec2(16, 16));
        if (onDelete) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        deleted = pressed && onDelete;
    }
    // Reached also when addItem returns false, so the PushFont above is always matched.
    ImGui::PopFont();
    return deleted;
}
