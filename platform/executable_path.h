#pragma once

#include <string>

// Full path of the running executable; empty when the system cannot tell.
std::string executablePath();
