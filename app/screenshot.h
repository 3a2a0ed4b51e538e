#pragma once

#include <string>

// Writes what the window shows as a PNG: the visible rounded region of the
// current GL back buffer, transparent outside its corners. False on failure.
bool writeScreenshot(const std::string& path, int width, int height);
