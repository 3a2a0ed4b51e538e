#pragma once

#include "app/exit_latch.h"
#include "core/launcher_log.h"
#include "core/launcher_settings.h"
#include "core/launcher_state.h"
#include "platform/user_store.h"
#include "update/update_engine.h"

#include <string>

// What the entry logic and the exits work on. The program binds it to the
// process-wide instances; tests bind it to their own.
struct LauncherShell {
    LauncherState& state;
    LauncherLog& log;
    UpdateEngine& engine;
    UserStore& store;
    std::string folder;  // the executable's folder, ending in "/"
    LauncherSettings settings;
    ExitLatch exit;  // every exit of the process passes it
};
