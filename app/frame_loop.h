#pragma once

#include "app/launcher_shell.h"

#include <chrono>
#include <functional>
#include <string>

class LauncherWindow;

struct FrameLoopOptions {
    std::string screenshotPath;  // write the window as PNG after screenshotFrames frames and end
    int screenshotFrames = 5;
    // Without input for this long, the loop rests: it looks for changes ten
    // times a second instead of sixty, and the next input wakes it at once.
    std::chrono::milliseconds restAfter{2000};
};

struct FrameLoopHooks {
    std::function<void()> startWorkers;  // on the first frame: server worker and sign-in thread
    std::function<void()> drawScreen;    // every frame, inside the one full-window window
    std::function<void(LauncherWindow&)> windowReady;  // the window exists (minimise, raise)
    std::function<void()> framePresented;              // a frame that looked different was shown
};

// Opens the window, loads fonts and images, and builds frames until the
// window is closed from outside or an exit ends the process. A frame is
// drawn and shown only when it looks different from the one on screen, or
// the window system lost the picture. Returns the
// process's exit code: 1 when no window could be made, 0 after the window
// was destroyed.
int runFrameLoop(LauncherShell& shell, const FrameLoopOptions& options, const FrameLoopHooks& hooks);
