#pragma once

#include <string>

// The game file update engine's process-wide state: the local file lists and
// the records of the current update run.
class UpdateEngine {
public:
    // Reads the local file lists from folder (ending in "/") at start.
    void loadLocalLists(const std::string& folder);

    // Writes the local file lists back into folder on every planned exit.
    void saveLocalLists(const std::string& folder);
};

// The process-wide engine.
UpdateEngine& updateEngine();
