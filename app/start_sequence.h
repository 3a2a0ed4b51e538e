#pragma once

#include "app/launcher_shell.h"

// Names relative to the launcher's folder.
inline constexpr const char* kLogFileName = "LauncherLog.txt";
inline constexpr const char* kParkedLauncherInRedist = "Redist/Halvory Launcher_old.exe";
inline constexpr const char* kParkedLauncher = "Halvory Launcher_old.exe";

// The start of the process up to the window: removes a self-update's
// leftovers, starts the log afresh, reads the stored values, the local file
// lists and the interface language, and clears the account lists.
void runStartSequence(LauncherShell& shell);
