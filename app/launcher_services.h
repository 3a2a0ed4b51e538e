#pragma once

#include "app/command_line.h"
#include "app/launcher_shell.h"
#include "core/message_boxes.h"
#include "core/progress_sampler.h"
#include "platform/dialog.h"
#include "update/update_run.h"

#include <functional>
#include <memory>

enum class LauncherMode { Windowed, Headless };

// What the window and the headless run are both built from, assembled in
// one place so a new service is added once. Each mode then binds only its
// own ends (how a run stops, what the window shows).
struct LauncherServices {
    std::unique_ptr<Dialog> dialog;
    std::unique_ptr<MessageBoxes> boxes;
    ProgressSampler& sampler;
    // What every update run starts from (its check mode is chosen when it
    // starts) and the questions it asks, bound to the boxes.
    UpdateConfig runConfig;
    UpdateRunHooks runHooks;
    // The maintenance notice, then the end of the launcher.
    std::function<void()> maintenance;
};

// Builds the services once for the process: detached threads use them until
// it ends, so they are never destroyed. A headless run asks on the terminal
// (or answers by option); the window asks with dialogs unless answered by
// option.
LauncherServices& assembleServices(LauncherShell& shell, const CommandLine& commandLine, LauncherMode mode);

// The next run's configuration: the check mode as the state has chosen it.
UpdateConfig nextRunConfig(const LauncherServices& services, const LauncherState& state);
