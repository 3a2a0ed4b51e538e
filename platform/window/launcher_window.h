#pragma once

#include "platform/window/key_queue.h"
#include "platform/window/window_geometry.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct GLFWwindow;

struct IconImage {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

// The launcher's one window: no decorations, a fixed size, centred, only
// the rounded region visible (X11 SHAPE), an OpenGL 3 context with swap
// interval 1, dragged by its top strip.
class LauncherWindow {
public:
    // nullptr, with the reason in error, when no display or GL context can be had.
    static std::unique_ptr<LauncherWindow> create(const std::string& title, std::string& error);
    ~LauncherWindow();
    LauncherWindow(const LauncherWindow&) = delete;
    LauncherWindow& operator=(const LauncherWindow&) = delete;

    GLFWwindow* handle() const { return window_; }
    void setIcon(const std::vector<IconImage>& images);
    // The window manager or the player asked the window to close (Alt+F4).
    bool closeRequested() const;
    void pollEvents();
    // Takes the key and character callbacks back from whatever installed
    // its own after the window was made (the interface library's backend),
    // so that every key goes through the window's key queue.
    void queueKeys();
    // The keys and characters for the next frame (see KeyQueue).
    std::vector<KeyInput> takeKeyFrame() { return keys_.takeFrame(); }
    // Keys wait for frames still to come.
    bool keysWaiting() const { return !keys_.empty(); }
    // Waits for input at most timeout, for an idle window that need not
    // draw sixty frames a second.
    void waitEvents(std::chrono::milliseconds timeout);
    // When the player last moved, clicked or typed in the window.
    std::chrono::steady_clock::time_point lastInput() const { return lastInput_; }
    // The window system lost what the window showed (uncovered, restored):
    // true once, until it asks again.
    bool takeRedrawRequest();
    void swapBuffers();
    void minimize();
    WindowRect rect() const;
    // Raises a top-level window of another program found by its title.
    static bool raiseWindowByTitle(const std::string& title);

private:
    explicit LauncherWindow(GLFWwindow* window) : window_(window) {}
    static void onCursorMove(GLFWwindow* window, double x, double y);
    static void noteInput(GLFWwindow* window);
    static void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void onCharacter(GLFWwindow* window, unsigned int character);
    static void noteRedraw(GLFWwindow* window);
    void applyVisibleRegion();

    GLFWwindow* window_;
    WindowDrag drag_;
    KeyQueue keys_;
    std::chrono::steady_clock::time_point lastInput_ = std::chrono::steady_clock::now();
    bool redrawRequested_ = false;
};
