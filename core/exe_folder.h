#pragma once

#include <string>

// The running executable's folder, ending in "/"; every local file of the
// launcher is named relative to it. Empty when the path has no "/".
std::string exeFolder();

// The folder part of an executable path, ending in "/".
std::string folderOfExecutable(const std::string& executable);
