#pragma once

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

// The common opening of a widget: the window (or nullptr when it skips
// items), its ID and an item box at the cursor.
struct WidgetItem {
    ImGuiWindow* window = nullptr;
    ImGuiID id = 0;
    ImRect bb;
};

// nullptr window when the current window skips items.
ImGuiWindow* widgetWindow();

// Size of a box sized from a text: the size argument, where zero components
// take the text size plus the frame padding.
ImVec2 textItemSize(const ImVec2& sizeArg, const ImVec2& textSize);

// Registers the box at the cursor; false when it is clipped away.
bool addItem(ImGuiWindow* window, ImGuiID id, const ImVec2& size, ImRect& bb, float baseline);

// ButtonBehavior flags: repeat when the window asks for it.
ImGuiButtonFlags repeatFlags();

void overlay(const ImRect& rect, ImU32 color, float rounding = 0.0f);
