/*
 * Joins the generated byte blocks with their names and pixel sizes and hands them out by enum
 * value. Sizes come from the same macro lists that number the pictures, so a list position means
 * the same picture in every table. Each table is built by the first call that needs it and then
 * stays for the life of the process, which keeps the returned references and spans valid.
 */
#include <array>

#include "assets/embedded_blobs.h"
#include "assets/embedded_images.h"

namespace {

struct Size {
    const char* name;
    int width, height;
};

constexpr Size kImageSizes[] = {
#define LAUNCHER_IMAGE_SIZE(name, w, h, ch) {#name, w, h},
    LAUNCHER_IMAGES(LAUNCHER_IMAGE_SIZE)
#undef LAUNCHER_IMAGE_SIZE
};
// kImageCount is written by hand, so a picture added to the list without raising it stops the
// build here.
static_assert(std::size(kImageSizes) == kImageCount);

constexpr int kIconSizes[] = {
#define LAUNCHER_ICON_SIZE(size) size,
    LAUNCHER_WINDOW_ICON_SIZES(LAUNCHER_ICON_SIZE)
#undef LAUNCHER_ICON_SIZE
};
// Must follow the order of the size list: the assertion below compares only the counts, not the
// numbers inside the names.
constexpr const char* kIconNames[] = {"WindowIcon256", "WindowIcon128", "WindowIcon64",
                                      "WindowIcon48",  "WindowIcon32",  "WindowIcon16"};
static_assert(std::size(kIconSizes) == std::size(kIconNames));

std::size_t length(const Blob& b) { return static_cast<std::size_t>(b.end - b.begin); }

// The blobs' lengths are link-time values, so the tables are filled on first use.
const std::array<EmbeddedImage, kImageCount>& images() {
    // A function-local static is initialised exactly once, even when several threads make the
    // first call together.
    static const auto table = [] {
        std::array<EmbeddedImage, kImageCount> t{};
        for (int i = 0; i < kImageCount; ++i)
            t[i] = {kImageSizes[i].name, kImageSizes[i].width, kImageSizes[i].height, kImageBlobs[i].begin,
                    length(kImageBlobs[i])};
        return t;
    }();
    return table;
}

const std::array<EmbeddedImage, std::size(kIconSizes)>& icons() {
    static const auto table = [] {
        std::array<EmbeddedImage, std::size(kIconSizes)> t{};
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = {kIconNames[i], kIconSizes[i], kIconSizes[i], kIconBlobs[i].begin, length(kIconBlobs[i])};
        return t;
    }();
    return table;
}

const std::array<EmbeddedFont, kFontFileCount>& fonts() {
    static const auto table = [] {
        std::array<EmbeddedFont, kFontFileCount> t{};
        for (int i = 0; i < kFontFileCount; ++i) t[i] = {kFontBlobs[i].begin, length(kFontBlobs[i])};
        return t;
    }();
    return table;
}

}  // namespace

// The value is used as an index without a range check, so it must be one of the enumerators.
const EmbeddedImage& embeddedImage(ImageId id) { return images()[static_cast<std::size_t>(id)]; }

std::span<const EmbeddedImage> windowIconImages() { return icons(); }

const EmbeddedFont& embeddedFont(FontFile file) { return fonts()[static_cast<std::size_t>(file)]; }
