/*
 * Keeps the one set of resources the widgets read, and the shared steps by which they find their
 * window, size a box and register it.
 */
#include "ui/widgets/widget_item.h"

#include "ui/widgets.h"

namespace {
// Holds defaults until setWidgetResources is called, which is why widgets test its state pointer
// before use.
WidgetResources resources;
}

void setWidgetResources(const WidgetResources& next) { resources = next; }
const WidgetResources& widgetResources() { return resources; }

ImU32 packedColor(int r, int g, int b, int a) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f));
}

ImGuiWindow* widgetWindow() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();  // marks the window as written to
    return window->SkipItems ? nullptr : window;
}

ImVec2 textItemSize(const ImVec2& sizeArg, const ImVec2& textSize) {
    const ImGuiStyle& style = ImGui::GetStyle();
    return ImGui::CalcItemSize(sizeArg, textSize.x + style.FramePadding.x * 2.0f, textSize.y + style.FramePadding.y * 2.0f);
}

bool addItem(ImGuiWindow* window, ImGuiID id, const ImVec2& size, ImRect& bb, float baseline) {
    // The box is taken first because ItemSize moves the cursor. The room is reserved even when
    // ItemAdd then reports the box as clipped, so scrolling does not change the layout.
    bb = ImRect(window->DC.CursorPos, window->DC.CursorPos + size);
    ImGui::ItemSize(size, baseline);
    return ImGui::ItemAdd(bb, id);
}

ImGuiButtonFlags repeatFlags() {
    return (GImGui->CurrentItemFlags & ImGuiItemFlags_ButtonRepeat) ? ImGuiButtonFlags_Repeat : 0;
}

void overlay(const ImRect& rect, ImU32 color, float rounding) {
    ImGui::GetCurrentWindow()->DrawList->AddRectFilled(rect.Min, rect.Max, color, rounding);
}
