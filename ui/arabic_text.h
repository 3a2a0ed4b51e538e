#pragma once

#include <string>

// ImGui draws glyphs left to right as they come and does no shaping; an
// Arabic text is therefore turned into its presentation forms and put in
// visual order once, before it is drawn. Other text passes unchanged.
// Results are kept, since the screens draw the same texts every frame.
const std::string& visualArabic(const std::string& logicalUtf8);
