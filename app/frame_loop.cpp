#include "app/frame_loop.h"

#include "app/exits.h"
#include "app/gl_texture.h"
#include "app/screenshot.h"
#include "platform/launcher_window.h"
#include "platform/process_end.h"
#include "ui/launcher_assets.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <chrono>
#include <stb/stb_image.h>
#include <cstdio>
#include <thread>

namespace {

constexpr const char* kWindowTitle = "QUELMAR LAUNCHER";

std::vector<IconImage> launcherIconImages() {
    std::vector<IconImage> icons;
    for (const EmbeddedImage& image : windowIconImages()) {
        IconImage icon;
        int channels = 0;
        unsigned char* pixels = stbi_load_from_memory(image.png, static_cast<int>(image.size), &icon.width,
                                                      &icon.height, &channels, 4);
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

void beginScreenWindow() {
    ImGui::SetNextWindowSize(ImVec2(1213, 708), ImGuiCond_Always);
    ImGui::SetNextWindowPos(ImVec2(-5, -5), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::Begin(kWindowTitle, nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse);
}

}  // namespace

int runFrameLoop(LauncherShell& shell, const FrameLoopOptions& options, const FrameLoopHooks& hooks) {
    std::string error;
    auto window = LauncherWindow::create(kWindowTitle, error);
    if (!window) {
        std::fprintf(stderr, "halvory-launcher: cannot open its window: %s\n", error.c_str());
        return 1;
    }
    window->setIcon(launcherIconImages());
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    setUpStyle();
    loadLauncherFonts(*io.Fonts);
    ImGui_ImplGlfw_InitForOpenGL(window->handle(), true);
    ImGui_ImplOpenGL3_Init("#version 130");
    loadLauncherTextures(&createTextureFromPng, shell.state);
    if (hooks.windowReady) hooks.windowReady(*window);

    using Clock = std::chrono::steady_clock;
    const auto frameTime = std::chrono::microseconds(1000000 / 60);
    int frames = 0;
    while (true) {
        auto frameStart = Clock::now();
        window->pollEvents();
        if (window->closeRequested()) {
            handleWindowDestroyed(shell);
            break;
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        beginScreenWindow();
        if (!shell.state.workersStarted) {
            shell.state.workersStarted = true;
            if (hooks.startWorkers) hooks.startWorkers();
        }
        if (hooks.drawScreen) hooks.drawScreen();
        ImGui::End();
        ImGui::Render();

        int width = 0, height = 0;
        glfwGetFramebufferSize(window->handle(), &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(114 / 255.0f, 140 / 255.0f, 153 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (!options.screenshotPath.empty() && ++frames >= options.screenshotFrames) {
            bool written = writeScreenshot(options.screenshotPath, width, height);
            if (!written) std::fprintf(stderr, "cannot write %s\n", options.screenshotPath.c_str());
            handleWindowDestroyed(shell);
            endProcess(written ? 0 : 1);
        }
        window->swapBuffers();
        // Where the driver does not wait for the screen (software GL), hold
        // the pace at 60 frames a second so an idle launcher stays cheap.
        auto spent = Clock::now() - frameStart;
        if (spent < frameTime) std::this_thread::sleep_for(frameTime - spent);
    }

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    releaseLauncherTextures(&destroyTexture);
    window.reset();
    return 0;
}
