/*
 * Offers small text widgets: clickable and underlined text built on ImGui's own text item, and
 * text that ends at the cursor instead of starting there.
 */
#include "ui/widgets.h"
#include "ui/widgets/widget_item.h"

void UnderlineLastItem(const ImVec4& color) {
    // Works on whatever item was submitted last, so it has to be called before another one
    // follows.
    ImGuiContext& g = *GImGui;
    ImVec2 min = g.LastItemData.Rect.Min, max = g.LastItemData.Rect.Max;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y), max, ImGui::ColorConvertFloat4ToU32(color), 1.0f);
}

bool ClickableText(const char* text) {
    ImGui::Text("%s", text);
    if (!ImGui::IsItemHovered()) return false;
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // True in the frame the button goes down over the text, not when it is released.
    return ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

bool LinkText(const char* text) {
    bool clicked = ClickableText(text);
    // The hover test still refers to the text, since ClickableText submits nothing after it.
    UnderlineLastItem(ImGui::IsItemHovered() ? ImGui::GetStyle().Colors[ImGuiCol_ButtonHovered]
                                             : ImVec4(15 / 255.0f, 192 / 255.0f, 204 / 255.0f, 1.0f));
    return clicked;
}

// The result tells whether the text was drawn; no click is tested.
bool TextAlignedRightColored(const char* text, ImU32 color) {
    ImGuiWindow* window = widgetWindow();
    if (!window) return false;
    ImGuiID id = window->GetID(text);
    ImVec2 textSize = ImGui::CalcTextSize(text, nullptr, true);
    ImRect bb;
    if (!addItem(window, id, textItemSize(ImVec2(0, 0), textSize), bb, ImGui::GetStyle().FramePadding.y)) return false;
    // The whole string, "##" part included, ending at the cursor.
    window->DrawList->AddText(ImVec2(bb.Min.x - textSize.x, bb.Min.y), color, text);
    return true;
}

bool TextAlignedRight(const char* text) { return TextAlignedRightColored(text, packedColor(255, 255, 255)); }
