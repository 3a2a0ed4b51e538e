#pragma once

#include "app/command_line.h"
#include "app/launcher_shell.h"

#include <string>
#include <vector>

// The launcher as players see it: the window, the server worker, the
// sign-in thread and the screens. Returns the process's exit code.
int runWindowedLauncher(LauncherShell& shell, const CommandLine& commandLine,
                        const std::vector<std::string>& arguments);
