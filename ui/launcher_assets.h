#pragma once

#include "assets/embedded_images.h"
#include "core/launcher_state.h"

#include <cstddef>
#include <imgui.h>

// The seventeen atlas fonts, in the order they are added; the first is the
// interface's default font.
struct LauncherFonts {
    ImFont* openSansSemiBold17 = nullptr;
    ImFont* openSansLight17 = nullptr;
    ImFont* openSansRegular17 = nullptr;
    ImFont* montserratMedium20 = nullptr;
    ImFont* montserratMedium24 = nullptr;
    ImFont* montserratMedium15 = nullptr;
    ImFont* montserratMedium18 = nullptr;
    ImFont* montserratMedium16Spaced = nullptr;
    ImFont* montserratMedium16 = nullptr;
    ImFont* montserratMedium15Alt = nullptr;
    ImFont* montserratRegular15 = nullptr;
    ImFont* montserratSemiBold16 = nullptr;
    ImFont* montserratMedium22Spaced = nullptr;
    ImFont* lateefSemiBold22 = nullptr;  // Arabic
    ImFont* simHei13 = nullptr;          // Chinese
    ImFont* simHei15 = nullptr;
    ImFont* simHei19 = nullptr;
};

void loadLauncherFonts(ImFontAtlas& atlas);
const LauncherFonts& launcherFonts();

using TextureCreator = ImTextureID (*)(const unsigned char* png, std::size_t size, int& width, int& height);
using TextureDestroyer = void (*)(ImTextureID texture);

// Turns the embedded images into textures once and hands the widgets theirs.
void loadLauncherTextures(TextureCreator create, LauncherState& state);
void releaseLauncherTextures(TextureDestroyer destroy);
ImTextureID launcherTexture(ImageId image);
