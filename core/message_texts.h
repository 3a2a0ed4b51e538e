#pragma once

#include "core/state_words.h"

// The eight situations that reach the player as a system message box.
enum class MessageBoxId {
    AccountLimit,
    AccountExists,
    Maintenance,
    LoginBlocked,
    ClientLimit,
    RestartCheck,
    CloseGame,
    DiskSpace,
};
inline constexpr int kMessageBoxCount = 8;

// Title of every box, in every language.
inline constexpr const char* kMessageBoxTitle = "QUELMAR Launcher";

// The box's UTF-8 text in the language; nullptr outside the seven languages.
const char* messageText(MessageBoxId box, Language language);
