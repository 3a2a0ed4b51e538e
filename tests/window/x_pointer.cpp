/*
 * Reads a GLFW window's X11 id and warps the pointer over a short-lived connection of its own,
 * whose closing flushes the queued request.
 */
#include "tests/window/x_pointer.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>

unsigned long x11WindowOf(GLFWwindow* window) { return glfwGetX11Window(window); }

bool movePointerInto(unsigned long window, int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XWarpPointer(display, None, static_cast<Window>(window), 0, 0, 0, 0, x, y);
    XCloseDisplay(display);
    return true;
}
