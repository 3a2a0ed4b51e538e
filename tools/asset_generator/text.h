#pragma once

// Text baked into pictures is laid out and shaped by pango-view (Arabic right
// to left included), run against a font configuration that knows only the
// fonts handed to the generator, so nothing is ever substituted silently.

#include <string>
#include <vector>

#include "tools/asset_generator/raster.h"

struct TextRenderer {
    std::string workDir;
    int counter = 0;

    // Writes the font configuration and links the font files into workDir.
    void setup(const std::string& work, const std::vector<std::string>& fontFiles);

    // White text on transparent, as coverage; font is a pango description
    // without size ("Amiri Bold"), px the size in pixels, letter spacing in
    // ems. The result is
    // trimmed to its ink, with the pixel offset of the ink in `inkTop`.
    struct Ink {
        Mask mask;
        int inkTop = 0;     // first inked row in the full line box
        int lineHeight = 0; // height of the full line box
        float px = 0;       // the size it was drawn at
    };
    Ink render(const std::string& text, const std::string& font, float px, float letterSpacingEm = 0);

    // The largest size whose ink fits into maxW × maxH.
    Ink fit(const std::string& text, const std::string& font, int maxW, int maxH, float letterSpacingEm = 0);
};
