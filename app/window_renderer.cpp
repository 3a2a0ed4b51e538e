#include "app/window_renderer.h"

#include "app/gl_texture.h"
#include "app/screenshot.h"
#include "app/window_title.h"
#include "ui/launcher_assets.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb/stb_image.h>
#include <thread>

namespace {

std::vector<IconImage> launcherIconImages() {
    std::vector<IconImage> icons;
    for (const EmbeddedImage& image : windowIconImages()) {
        IconImage icon;
        int channels = 0;
        unsigned char* pixels =
            stbi_load_from_memory(image.png, static_cast<int>(image.size), &icon.width, &icon.height, &channels, 4);
        if (!pixels) continue;
        icon.rgba.assign(pixels, pixels + static_cast<std::size_t>(icon.width) * icon.height * 4);
        stbi_image_free(pixels);
        icons.push_back(std::move(icon));
    }
    return icons;
}

void setUpStyle() {
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    // Only the screens' background images are seen, not a window colour.
    style.Colors[ImGuiCol_WindowBg] = ImVec4(0.12f, 0.15f, 0.17f, 0.0f);
    style.WindowPadding = ImVec2(0, 0);
    style.WindowBorderSize = 0.0f;
}

}  // namespace

void applyKeyFrame(const std::vector<KeyInput>& inputs) {
    ImGuiIO& io = ImGui::GetIO();
    for (const KeyInput& input : inputs) {
        if (input.kind == KeyInput::Kind::Character)
            io.AddInputCharacter(input.character);
        else if (input.key >= 0 && input.key < IM_ARRAYSIZE(io.KeysDown))
            io.KeysDown[input.key] = input.down;
    }
    // As the library's own key callback works them out: from the keys' states.
    io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
}

std::unique_ptr<WindowRenderer> WindowRenderer::create(LauncherState& state, std::string& error) {
    auto window = LauncherWindow::create(kLauncherWindowTitle, error);
    if (!window) return nullptr;
    window->setIcon(launcherIconImages());
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    setUpStyle();
    loadLauncherFonts(*ImGui::GetIO().Fonts);
    // The backend's callbacks for the mouse, focus and scrolling; keys and
    // characters stay with the window, which queues them between frames.
    ImGui_ImplGlfw_InitForOpenGL(window->handle(), true);
    window->queueKeys();
    ImGui_ImplOpenGL3_Init("#version 130");
    loadLauncherTextures(&createTextureFromPng, state);
    return std::unique_ptr<WindowRenderer>(new WindowRenderer(std::move(window)));
}

WindowRenderer::WindowRenderer(std::unique_ptr<LauncherWindow> window) : window_(std::move(window)) {}

// The backends shut down before the ImGui context they belong to. window_ is destroyed only after
// this body, so the window still exists while the textures are released.
WindowRenderer::~WindowRenderer() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    releaseLauncherTextures(&destroyTexture);
}

void WindowRenderer::buildFrame(const std::function<void()>& draw) {
    frameStart_ = std::chrono::steady_clock::now();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    applyKeyFrame(window_->takeKeyFrame());
    ImGui::NewFrame();
    ImGui::SetNextWindowSize(ImVec2(1213, 708), ImGuiCond_Always);
    ImGui::SetNextWindowPos(ImVec2(-5, -5), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::Begin(kLauncherWindowTitle, nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse);
    draw();
    ImGui::End();
    ImGui::Render();
}

bool WindowRenderer::frameChanged() { return onScreen_.differs(*ImGui::GetDrawData()); }

void WindowRenderer::drawFrame() {
    int width = 0, height = 0;
    // The framebuffer size is asked for each time, as it can differ from the window's size on
    // scaled displays.
    glfwGetFramebufferSize(window_->handle(), &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(114 / 255.0f, 140 / 255.0f, 153 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

bool WindowRenderer::screenshot(const std::string& path) {
    int width = 0, height = 0;
    glfwGetFramebufferSize(window_->handle(), &width, &height);
    return writeScreenshot(path, width, height);
}

void WindowRenderer::present() {
    window_->swapBuffers();
    // Follows the swap, so a frame that was built but not shown is not kept as the one on screen.
    onScreen_.keep();
}

void WindowRenderer::holdPace() {
    // A frame lasts 16666 microseconds: after 6000 spent, the thread sleeps for the other 10666,
    // and a slower frame does not sleep at all.
    const auto frameTime = std::chrono::microseconds(1000000 / 60);
    auto spent = std::chrono::steady_clock::now() - frameStart_;
    if (spent < frameTime) std::this_thread::sleep_for(frameTime - spent);
}

bool WindowRenderer::inputHeld() const {
    if (window_->keysWaiting()) return true;
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsAnyMouseDown()) return true;
    for (bool down : io.KeysDown)
        if (down) return true;
    return false;
}
