/*
 * Implements the launcher's clickable widgets on ImGui's internal item calls. They share one path:
 * work out a box, register it as an item, let ButtonBehavior turn the mouse into hovered, held and
 * pressed, then draw the face by hand and return pressed. An item that fails to register returns
 * false and draws nothing. ImGui follows a press from frame to frame by ID, so labels must differ
 * within one ID scope.
 */
#include "ui/widgets.h"
#include "ui/widgets/widget_item.h"

#include <cmath>

namespace {

// The given font wins, then the launcher's default, then ImGui's current font, so callers may pass
// nullptr.
ImFont* fontOrDefault(ImFont* font) {
    if (font) return font;
    ImFont* fallback = widgetResources().defaultFont;
    return fallback ? fallback : ImGui::GetFont();
}

// Text centred in the box, offsets truncated toward zero.
ImVec2 centredText(const ImRect& bb, const ImVec2& textSize) {
    // A text 31 wide in a box 106 wide gives 53 - 15.5 = 37.5, cut to 37. Text wider than the box
    // gives a negative offset and starts left of it.
    return ImVec2(bb.Min.x + std::trunc(bb.GetWidth() * 0.5f - textSize.x * 0.5f),
                  bb.Min.y + std::trunc(bb.GetHeight() * 0.5f - textSize.y * 0.5f));
}

}  // namespace

bool ImageHoverButton(const char* label, ImTextureID image, ImTextureID hoverImage, const ImVec2& size) {
    ImGuiWindow* window = widgetWindow();
    if (!window) return false;
    ImGuiID id = window->GetID(label);
    ImRect bb;
    // The label serves as an ID here and isn't drawn; written like "##play" it measures zero wide.
    if (!addItem(window, id, textItemSize(size, ImGui::CalcTextSize(label, nullptr, true)), bb,
                 ImGui::GetStyle().FramePadding.y))
        return false;
    bool hovered = false, held = false;
    bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, repeatFlags());
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    window->DrawList->AddImage(hovered ? hoverImage : image, bb.Min, bb.Max);
    if (held && hovered) overlay(bb, packedColor(0, 0, 0, 20));
    return pressed;
}

bool SideMenuButton(const char* label, const char* text, ImTextureID icon, const ImVec2& size, bool selected,
                    ImFont* font, ImU32 color, ImU32 selectedColor) {
    ImGuiWindow* window = widgetWindow();
    if (!window) return false;
    ImGuiID id = window->GetID(label);
    ImRect bb;
    // Takes the size as given, without measuring the text, so a long text can run past the box.
    if (!addItem(window, id, size, bb, 0.0f)) return false;
    bool hovered = false, held = false;
    bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, repeatFlags());
    ImDrawList* draw = window->DrawList;
    draw->AddRectFilled(bb.Min, bb.Max, selected ? selectedColor : color);
    draw->AddImage(icon, bb.Min + ImVec2(23, 17), bb.Min + ImVec2(44, 38));
    ImFont* used = fontOrDefault(font);
    // The font is passed to AddText rather than pushed, so there is nothing to pop. The text is
    // drawn whole, with any "##" part showing.
    draw->AddText(used, used->FontSize, ImVec2(bb.Min.x + 64, bb.Min.y + 17),
                  selected ? packedColor(218, 218, 218) : packedColor(119, 142, 152), text);
    if (hovered) {
        overlay(bb, packedColor(255, 255, 255, 20));
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    // Adds a second layer to the hover shade, so a held entry looks lighter than a hovered one.
    if (held && hovered) overlay(bb, packedColor(255, 255, 255, 20));
    return pressed;
}

namespace {

// The part the text buttons share: a box sized from the text in the font,
// button behaviour, then drawing the face with the font still pushed.
template <class DrawFace>
bool textButton(const char* label, ImFont* font, const char* text, const ImVec2& size, DrawFace drawFace) {
    ImGuiWindow* window = widgetWindow();
    if (!window) return false;
    // Pushed before measuring, so that the box and the centring use the font the face is drawn in.
    // It comes after the early return, and the one PopFont below matches it whether or not the
    // item was registered.
    ImGui::PushFont(fontOrDefault(font));
    ImVec2 textSize = ImGui::CalcTextSize(text, nullptr, true);
    ImGuiID id = window->GetID(label);
    ImRect bb;
    bool pressed = false;
    if (addItem(window, id, textItemSize(size, textSize), bb, ImGui::GetStyle().FramePadding.y)) {
        bool hovered = false, held = false;
        pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, repeatFlags());
        drawFace(window->DrawList, bb, textSize, hovered, held);
    }
    ImGui::PopFont();
    return pressed;
}

}  // namespace

bool FramedTextButton(const char* label, const char* text, const ImVec2& size, ImFont* font, ImU32 fill,
                      ImU32 border) {
    return textButton(label, font, text, size,
                      [&](ImDrawList* draw, const ImRect& bb, const ImVec2& textSize, bool hovered, bool held) {
                          draw->AddRectFilled(bb.Min, bb.Max, fill, 4.0f);
                          draw->AddRect(bb.Min, bb.Max, border, 4.0f, 0, 1.0f);
                          // Stops at "##", just as CalcTextSize does with its last argument true,
                          // so the measured and the drawn text agree.
                          draw->AddText(centredText(bb, textSize), packedColor(218, 218, 218), text,
                                        ImGui::FindRenderedTextEnd(text));
                          if (hovered) {
                              ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                              overlay(bb, packedColor(255, 255, 255, 20), 4.0f);
                          }
                          if (held && hovered) overlay(bb, packedColor(255, 255, 255, 20), 4.0f);
                      });
}

// textOffset shifts the text from the centre and also trims the press shade: with -4, -4 on a 191
// by 46 button, the shade covers the upper left 187 by 42.
bool ImageTextButton(const char* label, ImFont* font, const char* text, ImTextureID image, ImTextureID hoverImage,
                     const ImVec2& size, const ImVec2& textOffset) {
    return textButton(label, font, text, size,
                      [&](ImDrawList* draw, const ImRect& bb, const ImVec2& textSize, bool hovered, bool held) {
                          if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                          draw->AddImage(hovered ? hoverImage : image, bb.Min, bb.Max);
                          // The offset keeps text and press shade off the button's drop shadow.
                          if (held && hovered)
                              overlay(ImRect(bb.Min, bb.Max + textOffset), packedColor(0, 0, 0, 30));
                          draw->AddText(centredText(bb, textSize) + textOffset, packedColor(255, 255, 255), text,
                                        ImGui::FindRenderedTextEnd(text));
                      });
}

bool FlagButton(const char* label, ImTextureID image, ImTextureID selectedImage, Language language,
                const ImVec2& size) {
    ImGuiWindow* window = widgetWindow();
    if (!window) return false;
    ImGuiID id = window->GetID(label);
    ImRect bb;
    if (!addItem(window, id, textItemSize(size, ImGui::CalcTextSize(label, nullptr, true)), bb,
                 ImGui::GetStyle().FramePadding.y))
        return false;
    bool hovered = false, held = false;
    bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, repeatFlags());
    LauncherState* state = widgetResources().state;
    // Set before current is worked out, so the clicked flag shows its selected image at once;
    // whatever was drawn earlier in the frame keeps the old language. Without a state the press is
    // still returned.
    if (pressed && state) state->ui.language = language;
    const bool current = state && state->ui.language == language;
    ImDrawList* draw = window->DrawList;
    if (current) {
        draw->AddImage(selectedImage, bb.Min, bb.Max);
    } else if (hovered) {
        draw->AddImage(selectedImage, bb.Min, bb.Max);
        overlay(bb, packedColor(0, 0, 0, 25));
    } else {
        draw->AddImage(image, bb.Min, bb.Max);
    }
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return pressed;
}

bool ImageClickable(ImTextureID image, const ImVec2& size, const ImVec2& uv0, const ImVec2& uv1, const ImVec4& tint,
                    const ImVec4& border) {
    ImGuiWindow* window = widgetWindow();
    if (!window) return false;
    ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
    // A visible border adds one pixel on every side: a 26 by 26 image takes a 28 by 28 box and
    // keeps its own size inside. The box must grow before ItemSize, or the layout would not count
    // the frame.
    if (border.w > 0.0f) bb.Max += ImVec2(2, 2);
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, 0)) return false;
    // The ID comes from the texture, so one image used twice in the same ID scope would share its
    // click state.
    ImGui::PushID(image);
    ImGuiID id = window->GetID("#image");
    ImGui::PopID();
    bool hovered = false, held = false;
    bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, 0);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (border.w > 0.0f) {
        window->DrawList->AddRect(bb.Min, bb.Max, ImGui::GetColorU32(border), 0.0f);
        window->DrawList->AddImage(image, bb.Min + ImVec2(1, 1), bb.Max - ImVec2(1, 1), uv0, uv1, ImGui::GetColorU32(tint));
    } else {
        window->DrawList->AddImage(image, bb.Min, bb.Max, uv0, uv1, ImGui::GetColorU32(tint));
    }
    return pressed;
}
