// Draws every picture of the launcher into PNG files at build time.
//
//   asset-generator --out DIR --work DIR --font FILE...
//       the images of assets/image_list.h as DIR/<Name>.png and the window
//       icon as DIR/WindowIcon<size>.png
//   asset-generator --sheet FILE --in DIR --work DIR --font FILE...
//       one contact sheet of those files, with mock-ups of the three screens

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/image_list.h"
#include "tools/asset_generator/art.h"
#include "tools/asset_generator/sheet.h"

namespace {

struct ImageEntry {
    const char* name;
    int width, height, channels;
};

// The list macro expands the entry macro once per image, and #name turns the name into a string,
// so the table follows image_list.h without a second list to maintain.
const ImageEntry kImages[] = {
#define LAUNCHER_IMAGE_ENTRY(name, w, h, ch) {#name, w, h, ch},
    LAUNCHER_IMAGES(LAUNCHER_IMAGE_ENTRY)
#undef LAUNCHER_IMAGE_ENTRY
};

const int kIconSizes[] = {
#define LAUNCHER_ICON_SIZE(size) size,
    LAUNCHER_WINDOW_ICON_SIZES(LAUNCHER_ICON_SIZE)
#undef LAUNCHER_ICON_SIZE
};

// Wrong arguments give exit code 2, while a run that fails gives 1.
int usage() {
    std::fprintf(stderr,
                 "usage: asset-generator --out DIR --work DIR --font FILE...\n"
                 "       asset-generator --sheet FILE --in DIR --work DIR --font FILE...\n");
    return 2;
}

// Stops at the first failure and returns 1; files written before that stay in the output
// directory. Every painter has to be registered before the loop starts looking names up.
int generate(const std::string& out, TextRenderer& text) {
    Registry registry;
    addBackgrounds(registry);
    addWidgets(registry);
    addIcons(registry);
    addFlags(registry);
    addCommunityIcons(registry);
    addArabicTexts(registry);
    std::filesystem::create_directories(out);
    for (const ImageEntry& image : kImages) {
        const auto painter = registry.find(image.name);
        if (painter == registry.end()) {
            std::fprintf(stderr, "asset-generator: nothing draws %s\n", image.name);
            return 1;
        }
        const Canvas c = painter->second(text);
        // Compared before writing, so a painter whose canvas disagrees with the listed size leaves
        // no file of its own.
        if (c.w != image.width || c.h != image.height) {
            std::fprintf(stderr, "asset-generator: %s came out %dx%d, not %dx%d\n", image.name, c.w, c.h, image.width,
                         image.height);
            return 1;
        }
        if (!writePng(out + "/" + image.name + ".png", c, image.channels)) {
            std::fprintf(stderr, "asset-generator: cannot write %s/%s.png\n", out.c_str(), image.name);
            return 1;
        }
    }
    // Icons bypass the registry and the size check and are written with four channels, so they
    // keep their transparency.
    for (const int size : kIconSizes)
        if (!writePng(out + "/WindowIcon" + std::to_string(size) + ".png", drawWindowIcon(size), 4)) {
            std::fprintf(stderr, "asset-generator: cannot write the %d pixel window icon\n", size);
            return 1;
        }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, work, sheet, in;
    std::vector<std::string> fonts;
    // Arguments are read as key and value pairs, so each font file needs its own --font. A
    // repeated option of another kind keeps its last value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--out") out = value;
        else if (key == "--work") work = value;
        else if (key == "--sheet") sheet = value;
        else if (key == "--in") in = value;
        else if (key == "--font") fonts.push_back(value);
        else return usage();
    }
    // An even argc means an option without a value: "--out d --work" gives 4, and the loop stops
    // before the last key. The comparison rejects both modes at once as well as neither; a sheet
    // also needs --in.
    if (argc % 2 == 0 || work.empty() || (out.empty() == sheet.empty()) || (!sheet.empty() && in.empty())) return usage();
    try {
        std::filesystem::create_directories(work);
        TextRenderer text;
        text.setup(work, fonts);
        // Sheet mode draws none of the images: it builds the paths that generate writes to, so
        // that run has to come first and both have to name files alike.
        if (!sheet.empty()) {
            std::vector<SheetImage> images;
            for (const ImageEntry& image : kImages) images.push_back({image.name, in + "/" + image.name + ".png"});
            for (const int size : kIconSizes) {
                const std::string name = "WindowIcon" + std::to_string(size);
                images.push_back({name, in + "/" + name + ".png"});
            }
            return writeSheet(sheet, images, text) ? 0 : 1;
        }
        return generate(out, text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "asset-generator: %s\n", e.what());
        return 1;
    }
}
