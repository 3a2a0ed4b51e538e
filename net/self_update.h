#pragma once

#include "core/launcher_log.h"
#include "core/launcher_state.h"
#include "net/progress_sampler.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Names relative to the launcher's folder.
inline constexpr const char* kLauncherExecutableName = "halvory-launcher";
inline constexpr const char* kParkedExecutableName = "Redist/Halvory Launcher_old.exe";

struct SelfUpdateContext {
    LauncherState& state;
    LauncherLog& log;
    ProgressSampler& sampler;
    std::string folder;                          // the launcher's folder, ending in "/"
    std::string runningExecutable;               // full path, whatever its name
    std::string publicKey;                       // Base64 Ed25519 key that signs releases
    std::vector<std::string> restartArguments;   // handed to the new launcher
    std::function<void()> endProcess;            // ends without saving the local lists
    std::chrono::seconds stallLimit{30};         // a download that moves nothing this long fails
};

// Downloads the published launcher, checks its signature, puts it in place
// of the running one (which is parked for the next start to delete), starts
// it and ends the process. Returns only when the update failed; the running
// launcher is then left exactly where it was and no partial file remains.
void selfUpdate(const SelfUpdateContext& context);
