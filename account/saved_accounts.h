#pragma once

#include "account/account_context.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

inline constexpr std::size_t kMostSavedAccounts = 2;

// The body of the saved-account loader: reads "accounts.ini", appends each
// account (showing the main screen from the first one on), asks the web
// interface about it, and marks a single account to play.
void loadSavedAccounts(AccountContext& context);

// Starts the loader, detached (entry logic, before the frame loop). False
// when the system refused the thread.
bool startSavedAccountLoader(AccountContext& context);

// Writes "accounts.ini" from accounts.saved (remembered accounts only). Calls
// never interleave, so the file always holds the list of the latest call.
// False when nothing was written.
bool saveAccounts(AccountContext& context);

// Appends to accounts.editing unless it is full or holds the login already (ASCII
// letters compared without case); each refusal shows its box on the calling
// thread. True when appended.
bool addEditAccount(LauncherState& state, MessageBoxes& boxes, const std::string& login, const std::string& password,
                    const std::string& status, bool remember, bool pending);

// The settings window's working copy: filled from accounts.saved on opening,
// edited, then either put in place of accounts.saved or dropped.
void beginAccountEdit(LauncherState& state);
void removeEditAccount(LauncherState& state, std::size_t index);
// Shows the login screen when no account remains; the caller then saves.
void commitAccountEdit(LauncherState& state);
void discardAccountEdit(LauncherState& state);

// Runs change on the account that still holds login and password: the one
// at index when it does, else the first such one. False when none is left
// (the list was replaced meanwhile).
bool changeAccount(SharedValue<std::vector<UserAccount>>& list, std::size_t index, const std::string& login,
                   const std::string& password, const std::function<void(UserAccount&)>& change);
