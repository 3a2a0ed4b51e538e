#pragma once

#include <string>
#include <string_view>

// Every byte except ASCII letters, digits and "-._~" as "%XX" (upper-case
// hex), so a value can never end its field or add one ("&", "=", "#", "+").
std::string percentEncode(std::string_view text);
