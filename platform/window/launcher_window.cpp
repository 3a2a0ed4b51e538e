/*
 * Opens a borderless GLFW window of fixed size on X11, cuts it to the visible region and routes
 * its events. The static callbacks find their object through the window's user pointer. Keys and
 * characters go into a queue, cursor moves go to the drag logic, which may answer with a new
 * window position, and input also stamps the time of the last activity. Raising another window by
 * its title talks to X directly and needs no window of this class.
 */
#include "platform/window/launcher_window.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <cstring>

namespace {
// GLFW gives the reason for a failure only through its callback, so the latest one is kept here
// for create's messages.
std::string lastGlfwError;
void rememberGlfwError(int, const char* description) { lastGlfwError = description ? description : "unknown"; }
}  // namespace

std::unique_ptr<LauncherWindow> LauncherWindow::create(const std::string& title, std::string& error) {
    // GLFW allows this before glfwInit, and it has to come first for a failed glfwInit to leave
    // its reason.
    glfwSetErrorCallback(rememberGlfwError);
    if (!glfwInit()) {
        error = "no display: " + lastGlfwError;
        return nullptr;
    }
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    // Stays hidden until it is placed, shaped and has its callbacks; glfwShowWindow comes last.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, title.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, title.c_str());
    GLFWwindow* window = glfwCreateWindow(kWindowWidth, kWindowHeight, title.c_str(), nullptr, nullptr);
    if (!window) {
        error = "no OpenGL 3 window: " + lastGlfwError;
        // No LauncherWindow exists yet whose destructor would do this.
        glfwTerminate();
        return nullptr;
    }
    std::unique_ptr<LauncherWindow> launcherWindow(new LauncherWindow(window));
    // The object lives on the heap, so this pointer stays valid when the unique_ptr is moved to
    // the caller. It must be set before events arrive.
    glfwSetWindowUserPointer(window, launcherWindow.get());
    // Without a monitor there is no mode, and the position is left to the window system.
    if (const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor())) {
        WindowRect centred = centredWindow(mode->width, mode->height);
        glfwSetWindowPos(window, centred.x, centred.y);
    }
    launcherWindow->applyVisibleRegion();
    // The swap interval applies to the current context, so the context is made current first.
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    // Before the interface library installs its callbacks, which chain to ours.
    glfwSetCursorPosCallback(window, &LauncherWindow::onCursorMove);
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { noteInput(w); });
    launcherWindow->queueKeys();
    glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { noteInput(w); });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { noteInput(w); });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { noteInput(w); });
    glfwSetWindowRefreshCallback(window, &LauncherWindow::noteRedraw);
    glfwShowWindow(window);
    return launcherWindow;
}

// The window goes before glfwTerminate, which ends the library for the whole process.
LauncherWindow::~LauncherWindow() {
    glfwDestroyWindow(window_);
    glfwTerminate();
}

// Without the shape extension the window simply stays a full rectangle.
void LauncherWindow::applyVisibleRegion() {
    Display* display = glfwGetX11Display();
    Window x11Window = glfwGetX11Window(window_);
    int eventBase = 0, errorBase = 0;
    if (!display || !XShapeQueryExtension(display, &eventBase, &errorBase)) return;
    std::vector<XRectangle> rectangles;
    for (const auto& span : visibleRegion())
        rectangles.push_back({static_cast<short>(span.x), static_cast<short>(span.y),
                              static_cast<unsigned short>(span.width), static_cast<unsigned short>(span.height)});
    // YXBanded promises the X server rectangles sorted by y, then x, with those in one band
    // sharing y and height, so visibleRegion must deliver its spans in that order.
    XShapeCombineRectangles(display, x11Window, ShapeBounding, 0, 0, rectangles.data(),
                            static_cast<int>(rectangles.size()), ShapeSet, YXBanded);
    XFlush(display);
}

void LauncherWindow::noteInput(GLFWwindow* window) {
    if (auto* self = static_cast<LauncherWindow*>(glfwGetWindowUserPointer(window)))
        self->lastInput_ = std::chrono::steady_clock::now();
}

void LauncherWindow::queueKeys() {
    glfwSetKeyCallback(window_, &LauncherWindow::onKey);
    glfwSetCharCallback(window_, &LauncherWindow::onCharacter);
}

// Repeats and unknown keys (negative codes) still count as activity, but do not enter the queue.
// The modifier test relies on GLFW numbering left and right Shift, Control, Alt and Super without
// gaps.
void LauncherWindow::onKey(GLFWwindow* window, int key, int, int action, int) {
    auto* self = static_cast<LauncherWindow*>(glfwGetWindowUserPointer(window));
    if (!self) return;
    self->lastInput_ = std::chrono::steady_clock::now();
    // A held key's repeats change nothing: the interface repeats by itself.
    if (key < 0 || action == GLFW_REPEAT) return;
    const bool modifier = key >= GLFW_KEY_LEFT_SHIFT && key <= GLFW_KEY_RIGHT_SUPER;
    self->keys_.push(action == GLFW_PRESS ? KeyInput::press(key, modifier) : KeyInput::release(key, modifier));
}

// Characters share the queue with the keys, which keeps their order relative to each other for
// takeFrame.
void LauncherWindow::onCharacter(GLFWwindow* window, unsigned int character) {
    auto* self = static_cast<LauncherWindow*>(glfwGetWindowUserPointer(window));
    if (!self) return;
    self->lastInput_ = std::chrono::steady_clock::now();
    self->keys_.push(KeyInput::typed(character));
}

void LauncherWindow::noteRedraw(GLFWwindow* window) {
    if (auto* self = static_cast<LauncherWindow*>(glfwGetWindowUserPointer(window))) self->redrawRequested_ = true;
}

// Reading clears the request, so one refresh event is reported once.
bool LauncherWindow::takeRedrawRequest() {
    bool requested = redrawRequested_;
    redrawRequested_ = false;
    return requested;
}

// GLFW gives the cursor relative to the window, which itself moves during a drag, so the drag
// logic gets screen positions: a window at x 100 and a cursor at 20.7 give 120. An empty answer
// leaves the window where it is.
void LauncherWindow::onCursorMove(GLFWwindow* window, double x, double y) {
    auto* self = static_cast<LauncherWindow*>(glfwGetWindowUserPointer(window));
    if (!self) return;
    self->lastInput_ = std::chrono::steady_clock::now();
    WindowRect rect = self->rect();
    MouseButtons buttons;
    buttons.left = glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS;
    buttons.right = glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_RIGHT) == GLFW_PRESS;
    buttons.middle = glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_MIDDLE) == GLFW_PRESS;
    buttons.shift =
        glfwGetKey(window, GLFW_KEY_LEFT_SHIFT) == GLFW_PRESS || glfwGetKey(window, GLFW_KEY_RIGHT_SHIFT) == GLFW_PRESS;
    buttons.control = glfwGetKey(window, GLFW_KEY_LEFT_CONTROL) == GLFW_PRESS ||
                      glfwGetKey(window, GLFW_KEY_RIGHT_CONTROL) == GLFW_PRESS;
    int screenX = rect.x + static_cast<int>(x), screenY = rect.y + static_cast<int>(y);
    if (auto moved = self->drag_.onCursorMove(rect, screenX, screenY, buttons))
        glfwSetWindowPos(window, moved->x, moved->y);
}

// GLFW copies the pixels during the call, so images need not outlive it; the const_cast only
// satisfies GLFWimage's pointer type. An empty list keeps the present icon.
void LauncherWindow::setIcon(const std::vector<IconImage>& images) {
    std::vector<GLFWimage> glfwImages;
    for (const auto& image : images)
        glfwImages.push_back({image.width, image.height, const_cast<unsigned char*>(image.rgba.data())});
    if (!glfwImages.empty()) glfwSetWindowIcon(window_, static_cast<int>(glfwImages.size()), glfwImages.data());
}

bool LauncherWindow::closeRequested() const { return glfwWindowShouldClose(window_); }
void LauncherWindow::pollEvents() { glfwPollEvents(); }
// GLFW takes seconds: 250 ms becomes 0.25.
void LauncherWindow::waitEvents(std::chrono::milliseconds timeout) { glfwWaitEventsTimeout(timeout.count() / 1000.0); }
void LauncherWindow::swapBuffers() { glfwSwapBuffers(window_); }
void LauncherWindow::minimize() { glfwIconifyWindow(window_); }

WindowRect LauncherWindow::rect() const {
    WindowRect rect{0, 0, kWindowWidth, kWindowHeight};
    glfwGetWindowPos(window_, &rect.x, &rect.y);
    return rect;
}

namespace {

// Prefers the UTF-8 title and falls back to the older WM_NAME. With True, XInternAtom gives None
// for an atom nobody has created. The length 1024 counts 32-bit units, so at most 4096 bytes of
// title are read.
std::string windowTitle(Display* display, Window window) {
    Atom netWmName = XInternAtom(display, "_NET_WM_NAME", True);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", True);
    if (netWmName != None && utf8 != None) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            std::string title(reinterpret_cast<char*>(data), count);
            XFree(data);
            return title;
        }
    }
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// Searches depth first and returns the first exact match. Window managers often wrap a program's
// window in frames, so looking at the root's children alone is not enough. With the root at depth
// 0, windows at depth 4 are still compared but their children are not.
Window findByTitle(Display* display, Window window, const std::string& title, int depth) {
    if (windowTitle(display, window) == title) return window;
    if (depth > 3) return None;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i)
        found = findByTitle(display, children[i], title, depth + 1);
    if (children) XFree(children);
    return found;
}

}  // namespace

// True means a window with this title was found and asked to come forward; the window manager may
// still decline.
bool LauncherWindow::raiseWindowByTitle(const std::string& title) {
    Display* display = glfwGetX11Display();
    bool ownDisplay = false;
    // GLFW has no display before glfwInit, so a connection is opened for this call alone and
    // closed at the end; GLFW's own must stay open.
    if (!display) {
        display = XOpenDisplay(nullptr);
        ownDisplay = true;
    }
    if (!display) return false;
    Window root = DefaultRootWindow(display);
    Window found = findByTitle(display, root, title, 0);
    if (found != None) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = found;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;  // from an application
        // Window managers listen for such requests on the root window under these two masks, so
        // the event goes there and names the target in its window field.
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        // Also maps the window if it was unmapped.
        XMapRaised(display, found);
        XFlush(display);
    }
    if (ownDisplay) XCloseDisplay(display);
    return found != None;
}
