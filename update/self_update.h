#pragma once

#include "core/launcher_files.h"
#include "core/launcher_log.h"
#include "core/launcher_state.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct SelfUpdateContext {
    LauncherState& state;
    LauncherLog& log;
    std::string folder;                         // the launcher's folder, ending in "/"
    std::string runningExecutable;              // full path, whatever its name
    std::string publicKey;                      // Base64 Ed25519 key that signs release statements
    std::vector<std::string> restartArguments;  // handed to the new launcher
    std::function<void()> endProcess;           // ends without saving the local lists
    std::chrono::seconds stallLimit{30};        // a download that moves nothing this long fails
};

// Fetches the signed statement of the published launcher, then the launcher,
// checked against the statement's size and SHA-256 while it arrives; puts it
// in place of the running one (which is parked for the next start to
// delete), starts it and ends the process. A statement for another file, for
// a version other than announcedVersion, or for no newer release than the
// running launcher is refused. Returns only when the update failed; the
// running launcher is then left exactly where it was and no partial file
// remains.
void selfUpdate(const SelfUpdateContext& context, const std::string& announcedVersion);
