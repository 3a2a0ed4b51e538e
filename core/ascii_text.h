#pragma once

#include <string>

// A-Z lowered, every other byte kept: names, schemes and digests compare
// without case, and UTF-8 text passes through unchanged whatever the locale.
std::string lowerAscii(std::string text);
