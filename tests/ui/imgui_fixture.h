#pragma once

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// An ImGui context without a display: frames are built from fed mouse and
// keyboard input, and what they draw is read back from the draw lists.
struct ImGuiFixture : testing::Test {
    ImGuiContext* context = nullptr;

    void SetUp() override {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1218, 723);
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        ImGui::StyleColorsDark();
    }
    void TearDown() override { ImGui::DestroyContext(context); }

    // One frame with one full-window window, the mouse at pos.
    void frame(const std::function<void()>& draw, ImVec2 mouse = ImVec2(-1, -1), bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("screen", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse);
        ImGui::PopStyleVar();
        draw();
        ImGui::End();
        ImGui::Render();
    }

    // A click: a frame with the button down, then one with it released.
    void click(const std::function<void()>& draw, ImVec2 at) {
        frame(draw, at, false);
        frame(draw, at, true);
        frame(draw, at, false);
    }

    // Quads drawn with a texture, in draw order: their corners.
    struct Quad {
        ImTextureID texture;
        ImVec2 min, max;
        ImU32 color;
    };
    std::vector<Quad> texturedQuads(ImTextureID font = nullptr) const {
        std::vector<Quad> quads;
        ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImDrawList* list = data->CmdLists[l];
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (cmd.TextureId == ImGui::GetIO().Fonts->TexID || cmd.TextureId == font) continue;
                for (unsigned i = cmd.IdxOffset; i + 6 <= cmd.IdxOffset + cmd.ElemCount; i += 6) {
                    ImVec2 min(1e9f, 1e9f), max(-1e9f, -1e9f);
                    for (unsigned k = 0; k < 6; ++k) {
                        const ImDrawVert& v = list->VtxBuffer[static_cast<int>(list->IdxBuffer[static_cast<int>(i + k)] + cmd.VtxOffset)];
                        min = ImMin(min, v.pos);
                        max = ImMax(max, v.pos);
                    }
                    quads.push_back({cmd.TextureId, min, max,
                                     list->VtxBuffer[static_cast<int>(list->IdxBuffer[static_cast<int>(i)] + cmd.VtxOffset)].col});
                }
            }
        }
        return quads;
    }
};

inline ImTextureID fakeTexture(std::intptr_t n) { return reinterpret_cast<ImTextureID>(n); }
