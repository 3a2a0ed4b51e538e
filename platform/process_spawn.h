#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Starts a program with an argument vector (never through a shell). The
// first argument names the program: a path, or a name looked up in PATH
// when searchPath is true. An empty workingFolder keeps ours. When it could
// not be started, errno says why.
std::optional<pid_t> spawnProcess(const std::vector<std::string>& arguments, const std::string& workingFolder = {},
                                  bool searchPath = false);

// Waits for the process; its exit code, or -1 when it did not exit normally.
int waitForExit(pid_t pid);

// Starts a program that outlives the caller's interest; it is reaped in the
// background. False, with errno saying why, when it could not be started.
bool startDetached(const std::vector<std::string>& arguments, const std::string& workingFolder = {},
                   bool searchPath = false);
