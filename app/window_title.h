#pragma once

// The launcher window's title, by which a second launcher finds the first.
inline constexpr const char* kLauncherWindowTitle = "QUELMAR LAUNCHER";
