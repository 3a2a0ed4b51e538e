#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base64 with the standard alphabet and "=" padding, no line breaks.
std::string base64Encode(std::string_view bytes);

// nullopt for anything that is not canonical padded Base64. Surrounding
// blanks and line breaks are ignored, so a key pasted from a file works.
std::optional<std::string> base64Decode(std::string_view text);
