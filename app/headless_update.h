#pragma once

#include "app/command_line.h"
#include "app/launcher_shell.h"

// Exit codes of a run without a window.
enum HeadlessExit : int {
    kFolderMatches = 0,
    kFolderDiffers = 1,
    kNoFileList = 2,
    kMaintenance = 3,
    kStoppedByAnswer = 4,
    kGaveUp = 5,
    kFolderBusy = 6,
};

// One update run for operators and scripts: progress on the terminal,
// questions answered there or by option, and an exit code that says whether
// the folder now matches the list. Ends the process.
[[noreturn]] void runHeadlessUpdate(LauncherShell& shell, const CommandLine& commandLine);
