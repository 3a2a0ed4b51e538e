#include "ui/widgets.h"
#include "ui/widgets/widget_item.h"

#include <string>

namespace {

// How one of the two fields looks around ImGui's text editing.
struct FieldLook {
    ImVec2 fillGrowMin, fillGrowMax;  // the frame rectangle grown by these
    ImU32 fill;
    ImU32 outline;                    // 0: none
    ImTextureID icon = nullptr;       // drawn at frame.Min + (4, 6)
    ImVec2 textPadding;               // text origin relative to the frame
    ImU32 placeholder;
    ImU32 caret;
};

// ImGui draws the caret last, as a line in the text colour. Lines take the
// atlas's white texel or its baked line texels, which no glyph uses, so the
// caret is the trailing run of such vertices in the text colour (or in its
// transparent fringe); it gets the field's own caret colour instead.
void recolorCaret(ImDrawList* draw, int firstVertex, ImU32 textColor, ImU32 caretColor) {
    const ImDrawListSharedData& shared = *draw->_Data;
    const ImVec4 lineTexels = shared.TexUvLines[1];
    auto isLineTexel = [&](const ImVec2& uv) {
        return (uv.x == shared.TexUvWhitePixel.x && uv.y == shared.TexUvWhitePixel.y) ||
               (uv.x == lineTexels.x && uv.y == lineTexels.y) || (uv.x == lineTexels.z && uv.y == lineTexels.w);
    };
    const ImU32 clearText = textColor & ~IM_COL32_A_MASK;
    const ImU32 clearCaret = caretColor & ~IM_COL32_A_MASK;
    int begin = draw->VtxBuffer.Size;
    while (begin > firstVertex) {
        const ImDrawVert& v = draw->VtxBuffer[begin - 1];
        if ((v.col != textColor && v.col != clearText) || !isLineTexel(v.uv)) break;
        --begin;
    }
    if (draw->VtxBuffer.Size - begin < 4) return;
    for (int i = begin; i < draw->VtxBuffer.Size; ++i) {
        ImDrawVert& v = draw->VtxBuffer[i];
        v.col = v.col == textColor ? caretColor : clearCaret;
    }
}

bool styledField(const char* label, const std::string& idText, char* buffer, int bufferSize, const ImVec2& sizeArg,
                 ImGuiInputTextFlags flags, const FieldLook& look) {
    ImGuiWindow* window = widgetWindow();
    if (!window) return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    const bool password = (flags & ImGuiInputTextFlags_Password) != 0;
    const ImVec2 labelSize = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 frameSize =
        ImGui::CalcItemSize(sizeArg, ImGui::CalcItemWidth(), labelSize.y + style.FramePadding.y * 2.0f);
    const ImRect frame(window->DC.CursorPos, window->DC.CursorPos + frameSize);

    ImDrawList* draw = window->DrawList;
    const ImRect box(frame.Min - look.fillGrowMin, frame.Max + look.fillGrowMax);
    draw->AddRectFilled(box.Min, box.Max, look.fill, 4.0f);
    if (look.outline) draw->AddRect(box.Min, box.Max, look.outline, 4.0f, 0, 1.0f);
    if (look.icon) draw->AddImage(look.icon, frame.Min + ImVec2(4, 6), frame.Min + ImVec2(25, 27));

    const ImU32 textColor = packedColor(218, 218, 218);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, textColor);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, look.textPadding);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushID(idText.c_str());
    const int firstVertex = draw->VtxBuffer.Size;
    const bool result = ImGui::InputTextEx("##field", nullptr, buffer, bufferSize, frameSize, flags);
    if (ImGui::IsItemActive()) recolorCaret(draw, firstVertex, textColor, look.caret);
    // Masked text sits 2 pixels lower than plain text would. Only what the
    // field drew moves; its place in the layout stays where ImGui put it.
    if (password)
        for (int i = firstVertex; i < draw->VtxBuffer.Size; ++i) draw->VtxBuffer[i].pos.y += 2.0f;
    ImGui::PopID();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);

    // The label is the placeholder, readable even in a password field.
    if (buffer[0] == '\0' && labelSize.x > 0) {
        ImFont* font = password && widgetResources().defaultFont ? widgetResources().defaultFont : ImGui::GetFont();
        draw->AddText(font, font->FontSize, frame.Min + look.textPadding, look.placeholder, label,
                      ImGui::FindRenderedTextEnd(label));
    }
    // The label's room beside the field stays reserved, as ImGui's own field does.
    if (labelSize.x > 0) {
        ImGui::SameLine(0.0f, 0.0f);
        ImGui::Dummy(ImVec2(style.ItemInnerSpacing.x + labelSize.x, frameSize.y));
    }
    return result;
}

}  // namespace

bool InputTextWithIcon(const char* label, char* buffer, int bufferSize, const ImVec2& size, bool password,
                       bool error, ImTextureID icon, ImGuiInputTextFlags flags) {
    FieldLook look;
    look.fillGrowMin = ImVec2(14, 6);
    look.fillGrowMax = ImVec2(14, 7);
    look.fill = packedColor(33, 33, 45);
    look.outline = error ? packedColor(99, 23, 32) : packedColor(255, 255, 255, 63);
    look.icon = icon;
    look.textPadding = ImVec2(34, 7);
    look.placeholder = packedColor(226, 229, 235, 63);
    look.caret = packedColor(180, 180, 180, 137);
    if (password) flags |= ImGuiInputTextFlags_Password;
    return styledField(label, label, buffer, bufferSize, size, flags, look);
}

bool InputTextBoxed(const char* label, char* buffer, int bufferSize, const ImVec2& size, ImGuiInputTextFlags flags,
                    bool error) {
    FieldLook look;
    look.fillGrowMin = ImVec2(14, 4);
    look.fillGrowMax = ImVec2(14, 5);
    look.fill = packedColor(28, 28, 38);
    look.outline = error ? packedColor(99, 23, 32) : 0;
    look.textPadding = ImGui::GetStyle().FramePadding;
    look.placeholder = packedColor(79, 82, 90);
    look.caret = packedColor(255, 255, 255, 137);
    // Its own ID space, so it never shares state with a login field.
    return styledField(label, std::string(label) + "numb2", buffer, bufferSize, size, flags, look);
}

bool InputTextAccount(const char* label, char* buffer, ImGuiInputTextFlags flags) {
    LauncherState* state = widgetResources().state;
    return InputTextBoxed(label, buffer, 255, ImVec2(0, 0), flags, state && state->session.addAccountError);
}
