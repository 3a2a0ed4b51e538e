#pragma once

// Every picture and font the launcher draws, compiled into the executable:
// nothing is read from disk at run time. PNG and TrueType bytes stay in
// read-only memory for the life of the process, so the font atlas can use
// them without taking ownership.

#include <cstddef>
#include <span>

#include "assets/image_list.h"

// One per texture, in loading order; the names are the texture handles
// without "tex" (texMainBackground is ImageId::MainBackground).
enum class ImageId {
#define LAUNCHER_IMAGE_ID(name, w, h, ch) name,
    LAUNCHER_IMAGES(LAUNCHER_IMAGE_ID)
#undef LAUNCHER_IMAGE_ID
};
inline constexpr int kImageCount = 73;

struct EmbeddedImage {
    const char* name;  // "MainBackground"
    int width;         // the PNG's own size, also the texture size
    int height;
    const unsigned char* png;
    std::size_t size;
};

const EmbeddedImage& embeddedImage(ImageId id);

// The window icon at 256, 128, 64, 48, 32 and 16 pixels square, in that order
// (RGBA PNG; names "WindowIcon256" ...).
std::span<const EmbeddedImage> windowIconImages();

enum class FontFile {
    OpenSansSemiBold,
    OpenSansLight,
    OpenSansRegular,
    MontserratMedium,
    MontserratRegular,
    MontserratSemiBold,
    ArabicBold,     // Amiri Bold: has the Arabic presentation forms
    ChineseSubset,  // WenQuanYi Micro Hei: printable ASCII and the Chinese interface texts
};
inline constexpr int kFontFileCount = 8;

struct EmbeddedFont {
    const unsigned char* ttf;
    std::size_t size;
};

const EmbeddedFont& embeddedFont(FontFile file);
