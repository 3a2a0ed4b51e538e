#pragma once

#include "app/command_line.h"

#include <optional>
#include <string>

// One launcher per game folder. Takes the folder's lock before anything
// there is written (the log is truncated at the start). With a window: a
// launcher already running there is brought to the front and this one
// ends; one that is only ending (it has just replaced itself) is waited for
// a few seconds. --update waits for the folder, saying so once, or with
// --no-wait ends with its own code. The lock is held until the process ends.
// Returns the exit code when this launcher must not run.
std::optional<int> claimGameFolder(const std::string& folder, const CommandLine& commandLine);
