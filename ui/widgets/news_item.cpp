/*
 * Draws one clickable news line, a title with a bullet and an optional badge hanging to the left
 * of its box, and reports a press to the caller.
 */
#include "ui/widgets.h"
#include "ui/widgets/widget_item.h"

bool NewsItem(const char* title, const char* category, bool isNew) {
    ImGuiWindow* window = widgetWindow();
    if (!window) return false;
    const WidgetResources& r = widgetResources();
    ImFont* font = r.newsFont ? r.newsFont : ImGui::GetFont();
    // Pushed before measuring, so that the box matches the font the title is drawn in. From here
    // on there is no early return: a clipped item still has to reach PopFont.
    ImGui::PushFont(font);
    ImGuiID id = window->GetID(title);
    ImVec2 titleSize = ImGui::CalcTextSize(title, nullptr, true);
    ImVec2 categorySize = ImGui::CalcTextSize(category, nullptr, true);
    ImRect bb;
    // The category adds to the width only: a title of 200 and a category of 50 pixels give a hit
    // area of 250 plus padding.
    bool added = addItem(window, id, textItemSize(ImVec2(0, 0), ImVec2(titleSize.x + categorySize.x, titleSize.y)), bb,
                         ImGui::GetStyle().FramePadding.y);
    bool pressed = false;
    if (added) {
        bool hovered = false, held = false;
        pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, 0);
        ImU32 titleColor = packedColor(163, 164, 165, 204);
        if (hovered) {
            titleColor = packedColor(218, 218, 218);
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        ImU32 bullet = packedColor(163, 164, 165, 204);
        ImDrawList* draw = window->DrawList;
        if (isNew) {
            draw->AddImage(r.newsBadge, ImVec2(bb.Min.x - 53, bb.Min.y + 3), ImVec2(bb.Min.x - 22, bb.Min.y + 17));
            bullet = packedColor(28, 136, 84);
        }
        draw->AddCircleFilled(ImVec2(bb.Min.x - 11, bb.Min.y + 10), 1.5f, bullet, 12);
        draw->AddText(bb.Min, titleColor, title, ImGui::FindRenderedTextEnd(title));
    }
    ImGui::PopFont();
    return pressed;
}
