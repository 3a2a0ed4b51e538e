#pragma once

#include <string>

// Writes what the current GL back buffer shows as a PNG; false on failure.
bool writeScreenshot(const std::string& path, int width, int height);
