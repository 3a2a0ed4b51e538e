#pragma once

#include "app/launcher_shell.h"

#include <functional>
#include <string>

class LauncherWindow;

struct FrameLoopOptions {
    std::string screenshotPath;  // write the window as PNG after screenshotFrames frames and end
    int screenshotFrames = 5;
};

struct FrameLoopHooks {
    std::function<void()> startWorkers;  // on the first frame: server worker and sign-in thread
    std::function<void()> drawScreen;    // every frame, inside the one full-window window
    std::function<void(LauncherWindow&)> windowReady;  // the window exists (minimise, raise)
};

// Opens the window, loads fonts and images, and draws frames until the
// window is closed from outside or an exit ends the process. Returns the
// process's exit code: 1 when no window could be made, 0 after the window
// was destroyed.
int runFrameLoop(LauncherShell& shell, const FrameLoopOptions& options, const FrameLoopHooks& hooks);
