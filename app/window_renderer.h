#pragma once

#include "app/drawn_frame.h"
#include "core/launcher_state.h"
#include "platform/window/launcher_window.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Hands one frame's keys and characters (KeyQueue::takeFrame) to the
// current interface context: key states, the modifiers as the keys now
// stand, and the typed characters. Call before the frame starts.
void applyKeyFrame(const std::vector<KeyInput>& inputs);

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

    // Builds one interface frame; draw runs inside the window. Nothing is
    // drawn on screen yet.
    void buildFrame(const std::function<void()>& draw);
    // Whether the frame built last looks any different from the one on
    // screen; asked once for every frame built, before it is presented.
    bool frameChanged();
    // Draws the frame built last into the back buffer.
    void drawFrame();
    // Writes what the last frame drew as PNG; call between drawFrame and present.
    bool screenshot(const std::string& path);
    // Shows the frame drawn last.
    void present();
    // Holds the pace at 60 frames a second, where the driver does not wait
    // for the screen (software GL) or no frame was shown.
    void holdPace();
    // A mouse button or a key is held down in the window.
    bool inputHeld() const;

private:
    explicit WindowRenderer(std::unique_ptr<LauncherWindow> window);

    std::unique_ptr<LauncherWindow> window_;
    std::chrono::steady_clock::time_point frameStart_;
    DrawnFrame onScreen_;
};
