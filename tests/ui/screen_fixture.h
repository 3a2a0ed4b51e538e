/*
 * Runs launcher screens through whole ImGui frames, so that a test can click at pixel positions
 * and then inspect the draw lists and the state. SetUp must come first: it creates the context,
 * loads fonts and textures and fills the actions. After that, screenFrame wraps the test's draw
 * function in one complete frame, and screenClick chains three of them. The recorded actions pile
 * up in call order until the test clears them.
 */
#pragma once

#include "tests/support/state_printing.h"
#include "tests/ui/imgui_fixture.h"
#include "ui/launcher_assets.h"
#include "ui/screens.h"
#include "ui/widgets.h"

#include <string>
#include <vector>

// A screen drawn headless with the launcher's own fonts and stand-in
// textures; actions are recorded instead of carried out.
struct ScreenFixture : ImGuiFixture {
    LauncherState state;
    ScreenActions actions;
    std::vector<std::string> performed;  // "minimize", "close", "url <u>", "config", "language", "accounts"

    void SetUp() override {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1218, 723);
        loadLauncherFonts(*io.Fonts);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Asking for the pixels builds the font atlas, which must be done before the first
        // NewFrame and after the fonts are added; the pixels themselves go unused.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        ImGui::StyleColorsDark();
        ImGuiStyle& style = ImGui::GetStyle();
        style.WindowPadding = ImVec2(0, 0);
        style.WindowBorderSize = 0.0f;
        // Every image a distinct stand-in: its id + 1.
        loadLauncherTextures(
            [](const unsigned char*, std::size_t, int&, int&) -> ImTextureID {
                // Static, so ids go on rising from 1000 across the tests of one process; look a
                // texture up rather than expect a fixed id.
                static std::intptr_t next = 1000;
                return reinterpret_cast<ImTextureID>(next++);
            },
            state);
        actions.minimize = [this] { performed.push_back("minimize"); };
        actions.close = [this] { performed.push_back("close"); };
        actions.openUrl = [this](const std::string& url) { performed.push_back("url " + url); };
        actions.openConfigTool = [this] { performed.push_back("config"); };
        actions.countGameClients = [] { return 0; };
        actions.saveLanguage = [this] { performed.push_back("language"); };
        actions.saveAccounts = [this] { performed.push_back("accounts"); };
    }

    // A frame as the frame loop makes it: the one window at (-5, -5).
    void screenFrame(const std::function<void()>& draw, ImVec2 mouse = ImVec2(-1, -1), bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse;
        // Mouse input has to be in place before NewFrame, which compares it with the frame before
        // to find presses and releases.
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowSize(ImVec2(1213, 708), ImGuiCond_Always);
        ImGui::SetNextWindowPos(ImVec2(-5, -5), ImGuiCond_Always, ImVec2(0, 0));
        ImGui::Begin("QUELMAR LAUNCHER", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse);
        draw();
        ImGui::End();
        ImGui::Render();
    }
    void screenClick(const std::function<void()>& draw, ImVec2 at) {
        // Hover, press, release: by default an ImGui button fires on the release, and only if the
        // press began on it.
        screenFrame(draw, at, false);
        screenFrame(draw, at, true);
        screenFrame(draw, at, false);
    }
};
