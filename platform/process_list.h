#pragma once

#include <string>
#include <vector>

// For each running process, the names it goes by: its command name, the
// base name of its executable and the base name of its first argument
// (which is how a program started through a runner such as wine shows its
// own name). Processes that vanish while being read are skipped.
std::vector<std::vector<std::string>> runningProcessNames();
