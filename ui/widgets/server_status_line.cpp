/*
 * Draws a server's status word and its value leftwards from the layout cursor, behind a coloured
 * dot, where the exact status text picks the colour, the widths and whether timer or players is
 * shown.
 */
#include "ui/widgets.h"
#include "ui/widgets/widget_item.h"

#include <cstring>

bool ServerStatusLine(const char* status, const char* players, const char* widthReference, const char* timer) {
    ImGuiWindow* window = widgetWindow();
    if (!window) return false;
    // The colon counts: a plain "Online" matches none of the three and is drawn in red.
    const bool online = std::strcmp(status, "Online:") == 0;
    const bool offline = std::strcmp(status, "Offline") == 0;
    const bool maintenance = std::strcmp(status, "Maintenance:") == 0;
    ImGuiID id = window->GetID(status);
    // "Offline" takes the room of "Online:" so that both lines stay aligned.
    float wordWidth = ImGui::CalcTextSize(online || offline ? "Online:" : status).x;
    // A timer is placed by a fixed pattern, not by its current digits, so it does not shift while
    // it counts.
    float valueWidth = ImGui::CalcTextSize(maintenance ? "00:00:00" : widthReference).x;

    ImVec2 size = textItemSize(ImVec2(0, 0), ImGui::CalcTextSize(status, nullptr, true));
    ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
    if (maintenance) bb.Translate(ImVec2(3, 0));
    ImGui::ItemSize(size, ImGui::GetStyle().FramePadding.y);
    if (!ImGui::ItemAdd(bb, id)) return false;

    // With a word of 50, a value of 30 and a gap of 6, the word starts 86 left of the box and the
    // dot's centre lies 99 left.
    const float gap = maintenance ? 0.0f : 6.0f;
    ImU32 color = online ? packedColor(46, 178, 27) : packedColor(220, 40, 16);
    if (maintenance) color = packedColor(199, 203, 18);
    ImDrawList* draw = window->DrawList;
    if (*status)
        draw->AddCircleFilled(ImVec2(bb.Min.x - (valueWidth + wordWidth + 18 + gap) + 5, bb.Min.y + 9), 5.0f, color, 12);
    draw->AddText(ImVec2(bb.Min.x - wordWidth - gap - valueWidth, bb.Min.y), packedColor(255, 255, 255), status);
    if (maintenance)
        draw->AddText(ImVec2(bb.Min.x - valueWidth + 6, bb.Min.y), color, timer);
    else
        draw->AddText(ImVec2(bb.Min.x - valueWidth, bb.Min.y), color, players);
    return true;
}
