#include "app/frame_loop.h"

#include "app/exits.h"
#include "app/window_renderer.h"
#include "platform/process_end.h"

#include <cstdio>

int runFrameLoop(LauncherShell& shell, const FrameLoopOptions& options, const FrameLoopHooks& hooks) {
    std::string error;
    auto renderer = WindowRenderer::create(shell.state, error);
    if (!renderer) {
        std::fprintf(stderr, "halvory-launcher: cannot open its window: %s\n", error.c_str());
        return 1;
    }
    if (hooks.windowReady) hooks.windowReady(renderer->window());

    int frames = 0;
    while (true) {
        // Sixty frames a second while the player uses the window; left alone,
        // ten are enough for progress and clocks, and the next input wakes it.
        auto idleFor = std::chrono::steady_clock::now() - renderer->window().lastInput();
        if (idleFor > std::chrono::seconds(2) && options.screenshotPath.empty())
            renderer->window().waitEvents(std::chrono::milliseconds(100));
        else
            renderer->window().pollEvents();
        if (renderer->window().closeRequested()) {
            handleWindowDestroyed(shell);
            break;
        }
        renderer->drawFrame([&] {
            if (!shell.state.handshakes.workersStarted) {
                shell.state.handshakes.workersStarted = true;
                if (hooks.startWorkers) hooks.startWorkers();
            }
            if (hooks.drawScreen) hooks.drawScreen();
        });
        if (!options.screenshotPath.empty() && ++frames >= options.screenshotFrames) {
            bool written = renderer->screenshot(options.screenshotPath);
            if (!written) std::fprintf(stderr, "cannot write %s\n", options.screenshotPath.c_str());
            handleWindowDestroyed(shell);
            endProcess(written ? 0 : 1);
        }
        renderer->present();
    }
    renderer.reset();
    return 0;
}
