#pragma once

#include "core/state_words.h"

// The situations that reach the player as a system message box.
enum class MessageBoxId {
    AccountLimit,
    AccountExists,
    Maintenance,
    LoginBlocked,
    ClientLimit,
    RestartCheck,
    CloseGame,
    DiskSpace,
    // Added: PLAY found no game starter it could start (QuelmarCMD.exe
    // missing from the game folder, or refused); a notice.
    GameStartFailed,
};
inline constexpr int kMessageBoxCount = 9;

// The questions (OK and Cancel) among them; the others are notices (OK).
constexpr bool isQuestion(MessageBoxId box) {
    return box == MessageBoxId::RestartCheck || box == MessageBoxId::CloseGame || box == MessageBoxId::DiskSpace;
}

// Title of every box, in every language.
inline constexpr const char* kMessageBoxTitle = "QUELMAR Launcher";

// The box's UTF-8 text in the language; nullptr outside the seven languages.
const char* messageText(MessageBoxId box, Language language);
