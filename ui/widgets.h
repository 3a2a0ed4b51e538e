#pragma once

#include "core/launcher_state.h"

#include <imgui.h>

// The launcher's own widgets over Dear ImGui's item interface. They keep no
// state beyond ImGui's per-ID state and the flags they are handed.

// Images and fonts the widgets draw with themselves; the screens pass others.
struct WidgetResources {
    ImTextureID progressTrack = nullptr, progressFill = nullptr, progressCap = nullptr;
    ImTextureID newsBadge = nullptr, iconAccount = nullptr;
    ImTextureID statusOn = nullptr, statusOff = nullptr;
    ImTextureID checkboxOn = nullptr, checkboxOff = nullptr;
    ImTextureID deleteCross = nullptr, deleteCrossHover = nullptr;
    ImFont* newsFont = nullptr;     // Open Sans SemiBold 17
    ImFont* defaultFont = nullptr;  // Montserrat Medium 18
    LauncherState* state = nullptr; // language, remember choice, add-account error
};
void setWidgetResources(const WidgetResources& resources);
const WidgetResources& widgetResources();

// RGBA bytes packed without the style alpha.
ImU32 packedColor(int r, int g, int b, int a = 255);

void UnderlineLastItem(const ImVec4& color);
bool ClickableText(const char* text);
bool LinkText(const char* text);
bool TextAlignedRight(const char* text);
bool TextAlignedRightColored(const char* text, ImU32 color);
bool ServerStatusLine(const char* status, const char* players, const char* widthReference, const char* timer);
bool ImageProgressBar(double fraction, const ImVec2& size);
bool NewsItem(const char* title, const char* category, bool isNew);
bool ImageHoverButton(const char* label, ImTextureID image, ImTextureID hoverImage, const ImVec2& size);
bool SideMenuButton(const char* label, const char* text, ImTextureID icon, const ImVec2& size, bool selected,
                    ImFont* font, ImU32 color, ImU32 selectedColor);
bool FramedTextButton(const char* label, const char* text, const ImVec2& size, ImFont* font, ImU32 fill,
                      ImU32 border);
// True when the row's delete cross was clicked; a click on the tick box
// toggles autorun.
bool AccountRow(const char* label, const char* login, const ImVec2& size, bool& autorun, const char* status,
                ImU32 rowColor);
bool ImageTextButton(const char* label, ImFont* font, const char* text, ImTextureID image, ImTextureID hoverImage,
                     const ImVec2& size, const ImVec2& textOffset);
bool FlagButton(const char* label, ImTextureID image, ImTextureID selectedImage, Language language, const ImVec2& size);
bool ImageClickable(ImTextureID image, const ImVec2& size, const ImVec2& uv0 = ImVec2(0, 0),
                    const ImVec2& uv1 = ImVec2(1, 1), const ImVec4& tint = ImVec4(1, 1, 1, 1),
                    const ImVec4& border = ImVec4(0, 0, 0, 0));
bool RememberCheckbox(const char* label);
void OffsetCursorPos(const ImVec2& delta);
bool InputTextWithIcon(const char* label, char* buffer, int bufferSize, const ImVec2& size, bool password,
                       bool error, ImTextureID icon, ImGuiInputTextFlags flags);
bool InputTextBoxed(const char* label, char* buffer, int bufferSize, const ImVec2& size, ImGuiInputTextFlags flags,
                    bool error);
bool InputTextAccount(const char* label, char* buffer, ImGuiInputTextFlags flags);
