/*
 * Draws a progress bar from three textures, track, fill and cap, in a box that addItem reserves at
 * the cursor.
 */
#include "ui/widgets.h"
#include "ui/widgets/widget_item.h"

#include <algorithm>

bool ImageProgressBar(double fraction, const ImVec2& size) {
    ImGuiWindow* window = widgetWindow();
    if (!window) return false;
    ImRect bb;
    if (!addItem(window, window->GetID("##progressbar"), size, bb, ImGui::GetStyle().FramePadding.y)) return false;
    const WidgetResources& r = widgetResources();
    // The cast drops the part of a pixel: 0.5 of a 301 wide bar fills 150. The limit of 1000 keeps
    // a huge fraction within the integer's range.
    float fill = static_cast<float>(static_cast<long long>(std::min(fraction, 1000.0) * size.x));
    float hidden = size.x - fill;
    ImDrawList* draw = window->DrawList;
    draw->AddImage(r.progressTrack, bb.Min, bb.Max);
    // The fill keeps its full size; its arrow tip lands at the filled width.
    draw->AddImage(r.progressFill, ImVec2(bb.Min.x - hidden, bb.Min.y), ImVec2(bb.Max.x - hidden, bb.Max.y));
    draw->AddImage(r.progressCap, ImVec2(bb.Min.x - 37, bb.Min.y - 2), ImVec2(bb.Min.x + 2, bb.Min.y + 30));
    return true;
}
