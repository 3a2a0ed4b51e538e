/*
 * Runs the window from opening to close. Each turn takes input, builds the whole frame, and only
 * then decides whether it needs drawing and presenting. The loop ends on a close request; with a
 * screenshot path set, it ends the process itself once the picture has been written or has failed.
 */
#include "app/frame_loop.h"

#include "app/exits.h"
#include "app/window_renderer.h"
#include "platform/process_end.h"
#include "platform/window/launcher_window.h"

#include <cstdio>

int runFrameLoop(LauncherShell& shell, const FrameLoopOptions& options, const FrameLoopHooks& hooks) {
    std::string error;
    auto renderer = WindowRenderer::create(shell.state, error);
    if (!renderer) {
        std::fprintf(stderr, "halvory-launcher: cannot open its window: %s\n", error.c_str());
        return 1;
    }
    if (hooks.windowReady) hooks.windowReady(renderer->window());

    const bool screenshots = !options.screenshotPath.empty();
    int frames = 0;
    while (true) {
        LauncherWindow& window = renderer->window();
        // Sixty frames a second while the player uses the window; left
        // alone, ten looks a second catch progress, clocks and answers, and
        // the next input wakes it at once.
        const auto idleFor = std::chrono::steady_clock::now() - window.lastInput();
        // A screenshot run never rests, and a held key or button keeps the loop awake however old
        // the last input is.
        const bool resting = !screenshots && idleFor > options.restAfter && !renderer->inputHeld();
        if (resting) window.waitEvents(std::chrono::milliseconds(100));
        else window.pollEvents();
        if (window.closeRequested()) {
            handleWindowDestroyed(shell);
            break;
        }
        renderer->buildFrame([&] {
            // The flag is raised before the hook runs, so the workers start once although this
            // code runs on every frame.
            if (!shell.state.handshakes.workersStarted) {
                shell.state.handshakes.workersStarted = true;
                if (hooks.startWorkers) hooks.startWorkers();
            }
            if (hooks.drawScreen) hooks.drawScreen();
        });
        const bool lost = window.takeRedrawRequest();
        const bool changed = renderer->frameChanged();
        if (changed || lost || screenshots) {
            renderer->drawFrame();
            // With the default of 5, the fifth drawn frame is written. It is read before
            // present(), because the back buffer's content is undefined after a swap.
            if (screenshots && ++frames >= options.screenshotFrames) {
                bool written = renderer->screenshot(options.screenshotPath);
                if (!written) std::fprintf(stderr, "cannot write %s\n", options.screenshotPath.c_str());
                handleWindowDestroyed(shell);
                endProcess(written ? 0 : 1);
            }
            renderer->present();
            if (hooks.framePresented) hooks.framePresented();
        }
        if (!resting) renderer->holdPace();
    }
    renderer.reset();
    return 0;
}
