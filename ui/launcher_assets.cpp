/*
 * Holds the launcher's fonts and textures in file-wide tables, filled from data embedded in the
 * program. loadLauncherFonts() must run before loadLauncherTextures(), which passes two of the
 * font pointers on to the widgets along with the texture handles. Other code then reads the tables
 * through launcherFonts() and launcherTexture().
 */
#include "ui/launcher_assets.h"

#include "ui/widgets.h"

#include <array>

namespace {

LauncherFonts fonts;
std::array<ImTextureID, kImageCount> textures{};

ImFont* addFont(ImFontAtlas& atlas, FontFile file, float size, float spacing = 0.0f) {
    // Zero-terminated pairs of first and last character. It is static because ImGui keeps the
    // pointer, not a copy, until the atlas is built.
    static const ImWchar wholePlane[] = {0x0001, 0xFFFF, 0};
    const EmbeddedFont& font = embeddedFont(file);
    ImFontConfig config;
    // Without oversampling each glyph takes less room in the atlas, which counts with ranges this
    // wide and several sizes of one font.
    config.OversampleH = 1;
    config.OversampleV = 1;
    config.PixelSnapH = true;
    config.GlyphExtraSpacing.x = spacing;
    config.FontDataOwnedByAtlas = false;  // the bytes are part of the program
    return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(font.ttf), static_cast<int>(font.size), size, &config,
                                      wholePlane);
}

}  // namespace

void loadLauncherFonts(ImFontAtlas& atlas) {
    // In an atlas that was empty, the first font added is the one ImGui falls back to when
    // io.FontDefault is unset, so the order matters here.
    fonts.openSansSemiBold17 = addFont(atlas, FontFile::OpenSansSemiBold, 17);
    fonts.openSansLight17 = addFont(atlas, FontFile::OpenSansLight, 17);
    fonts.openSansRegular17 = addFont(atlas, FontFile::OpenSansRegular, 17);
    fonts.montserratMedium20 = addFont(atlas, FontFile::MontserratMedium, 20);
    fonts.montserratMedium24 = addFont(atlas, FontFile::MontserratMedium, 24);
    fonts.montserratMedium15 = addFont(atlas, FontFile::MontserratMedium, 15);
    fonts.montserratMedium18 = addFont(atlas, FontFile::MontserratMedium, 18);
    // The last argument adds 1.2 pixels after each glyph. Spacing is fixed per font, so spaced
    // text needs an entry of its own beside the plain size 16.
    fonts.montserratMedium16Spaced = addFont(atlas, FontFile::MontserratMedium, 16, 1.2f);
    fonts.montserratMedium16 = addFont(atlas, FontFile::MontserratMedium, 16);
    fonts.montserratMedium15Alt = addFont(atlas, FontFile::MontserratMedium, 15);
    fonts.montserratRegular15 = addFont(atlas, FontFile::MontserratRegular, 15);
    fonts.montserratSemiBold16 = addFont(atlas, FontFile::MontserratSemiBold, 16);
    fonts.montserratMedium22Spaced = addFont(atlas, FontFile::MontserratMedium, 22, 5.0f);
    fonts.lateefSemiBold22 = addFont(atlas, FontFile::ArabicBold, 22);
    fonts.simHei13 = addFont(atlas, FontFile::ChineseSubset, 13);
    fonts.simHei15 = addFont(atlas, FontFile::ChineseSubset, 15);
    fonts.simHei19 = addFont(atlas, FontFile::ChineseSubset, 19);
}

const LauncherFonts& launcherFonts() { return fonts; }

// Handles already in the table are overwritten, not destroyed, so call releaseLauncherTextures()
// before loading again.
void loadLauncherTextures(TextureCreator create, LauncherState& state) {
    for (int i = 0; i < kImageCount; ++i) {
        const EmbeddedImage& image = embeddedImage(static_cast<ImageId>(i));
        int width = image.width, height = image.height;
        textures[static_cast<std::size_t>(i)] = create(image.png, image.size, width, height);
    }
    WidgetResources resources;
    // launcherTexture() reads the table filled just above, so this part has to follow the loop.
    resources.progressTrack = launcherTexture(ImageId::ProgressTrack);
    resources.progressFill = launcherTexture(ImageId::ProgressFill);
    resources.progressCap = launcherTexture(ImageId::ProgressCap);
    resources.newsBadge = launcherTexture(ImageId::NewsBadge);
    resources.iconAccount = launcherTexture(ImageId::IconAccount);
    resources.statusOn = launcherTexture(ImageId::StatusOn);
    resources.statusOff = launcherTexture(ImageId::StatusOff);
    resources.checkboxOn = launcherTexture(ImageId::CheckboxOn);
    resources.checkboxOff = launcherTexture(ImageId::CheckboxOff);
    resources.deleteCross = launcherTexture(ImageId::Delete);
    resources.deleteCrossHover = launcherTexture(ImageId::DeleteHover);
    resources.newsFont = fonts.openSansSemiBold17;
    resources.defaultFont = fonts.montserratMedium18;
    // Only the address is passed on, so the state must outlive the widgets' use of it.
    resources.state = &state;
    setWidgetResources(resources);
}

// Skips empty slots and clears the others, so a second call, or one before loading, destroys
// nothing.
void releaseLauncherTextures(TextureDestroyer destroy) {
    for (auto& texture : textures) {
        if (texture) destroy(texture);
        texture = nullptr;
    }
}

// Null before loading and after release. The index is not checked, so image must lie below
// kImageCount.
ImTextureID launcherTexture(ImageId image) { return textures[static_cast<std::size_t>(image)]; }
