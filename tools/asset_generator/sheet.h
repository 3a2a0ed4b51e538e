#pragma once

// A contact sheet for people: the three screens mocked up from the pictures at
// the places the screens draw them, then every picture on a checkerboard.

#include <string>
#include <vector>

#include "tools/asset_generator/text.h"

struct SheetImage {
    std::string name;
    std::string path;
};

bool writeSheet(const std::string& out, const std::vector<SheetImage>& images, TextRenderer& text);
