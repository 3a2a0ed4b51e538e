#pragma once

#include "core/launcher_state.h"
#include "platform/window/launcher_window.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

// The launcher window with Dear ImGui, the launcher's fonts and images
// loaded, drawing one frame at a time into the one full-window window.
class WindowRenderer {
public:
    // nullptr, with the reason in error, when no window can be made.
    static std::unique_ptr<WindowRenderer> create(LauncherState& state, std::string& error);
    ~WindowRenderer();
    WindowRenderer(const WindowRenderer&) = delete;
    WindowRenderer& operator=(const WindowRenderer&) = delete;

    LauncherWindow& window() { return *window_; }

    // Polls events and draws one frame; draw runs inside the window.
    void drawFrame(const std::function<void()>& draw);
    // Writes what the last frame drew as PNG; call between drawFrame and present.
    bool screenshot(const std::string& path);
    // Shows the frame, then holds the pace at 60 frames a second where the
    // driver does not wait for the screen (software GL).
    void present();

private:
    explicit WindowRenderer(std::unique_ptr<LauncherWindow> window);

    std::unique_ptr<LauncherWindow> window_;
    std::chrono::steady_clock::time_point frameStart_;
};
