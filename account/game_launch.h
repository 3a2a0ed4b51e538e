#pragma once

#include "account/account_context.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kGameStarterName = "QuelmarCMD.exe";
inline constexpr const char* kConfigToolName = "QuelmarConfig.exe";
inline constexpr const char* kConfigToolWindowTitle = " QuelmarConfig";

// The parameter words for the game's command starter, in the client's order:
// executable, "/auth_ip:...", "/locale:...", the fixed switches, then
// "/account:" + login and "/password:" + password. Each word is one argument,
// so no login or password can split or add one.
std::vector<std::string> gameParameters(Language language, const std::string& gameAuthAddress, const std::string& login,
                                        const std::string& password);

// The argument vector that starts a program of the game folder: the runner
// when set, the program's path, then the parameter words.
std::vector<std::string> gameFolderCommand(const std::string& folder, const AccountSettings& settings,
                                           const std::string& program, const std::vector<std::string>& parameters);

// Starts the game's command starter for the account in the game folder (not
// through a shell). Nothing when it was started; otherwise why not, as a
// line for the log: the starter is missing from the game folder, or the
// system refused to start it (or its runner).
std::optional<std::string> startGame(AccountContext& context, const std::string& login, const std::string& password);

// startGame, then 1000 ms of waiting after a start.
std::optional<std::string> launchGame(AccountContext& context, const std::string& login, const std::string& password);

// PLAY, on the sign-in thread: one client for each account marked to play
// that is not in error (any account when a re-check of this pass gave no
// verdict), only the first when a client already runs. After a start the
// game version is stored and the process ends (endAfterGameStart); with no
// account to start, playState stays "IDLE" and this returns.
// A starter that cannot be started ends the step: the reason is logged,
// the player told (showGameStartFailedMessage, in the player's language),
// and, when no client was started, playState stays "IDLE" and the launcher
// goes on, so that PLAY can be pressed again.
void runLaunchStep(AccountContext& context, bool anyUnverified);

// Finds and raises a top-level window by exact title; true when one existed.
using WindowRaiser = std::function<bool(const std::string& title)>;

// Settings window: raises the configuration tool's window when it is open,
// otherwise starts the tool from the game folder.
void openConfigTool(const std::string& folder, const AccountSettings& settings, const WindowRaiser& findAndRaise);
