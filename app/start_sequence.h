#pragma once

#include "app/launcher_shell.h"
#include "core/launcher_files.h"

// The start of the process up to the window: removes a self-update's
// leftovers, starts the log afresh, reads the stored values, the local file
// lists and the interface language, and clears the account lists.
void runStartSequence(LauncherShell& shell);
