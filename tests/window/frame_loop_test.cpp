// The frame loop in the real window under Xvfb, over a small screen of the
// test's own; a second thread plays the worker threads and the player.
#include "app/frame_loop.h"
#include "platform/window/launcher_window.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/eventually.h"
#include "tests/window/x_pointer.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct RestingWindow : ShellFixture, testing::Test {
    std::atomic<int> built{0}, presented{0};
    std::atomic<int> value{0};           // set by "a worker thread", drawn as text
    std::atomic<int> valueOnScreen{-1};  // in the frame shown last
    std::atomic<bool> hoverOnScreen{false};
    std::atomic<bool> focusField{false};
    std::atomic<bool> fieldActive{false};
    std::atomic<bool> finished{false};
    std::atomic<unsigned long> x11Window{0};

    // Runs the loop until player returns; the button spans (95, 195) to
    // (295, 295) in the window.
    int run(const std::function<void()>& player) {
        FrameLoopOptions options;
        options.restAfter = 300ms;
        FrameLoopHooks hooks;
        GLFWwindow* handle = nullptr;
        int drawnValue = -1;
        bool drawnHover = false;
        char text[32] = "";
        hooks.windowReady = [&](LauncherWindow& window) {
            handle = window.handle();
            x11Window = x11WindowOf(handle);
        };
        hooks.drawScreen = [&] {
            ++built;
            drawnValue = value;
            ImGui::SetCursorPos(ImVec2(100, 100));
            ImGui::Text("value %d", drawnValue);
            ImGui::SetCursorPos(ImVec2(100, 200));
            ImGui::Button("wake", ImVec2(200, 100));
            drawnHover = ImGui::IsItemHovered();
            ImGui::SetCursorPos(ImVec2(100, 400));
            if (focusField.exchange(false)) ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##field", text, sizeof text);
            fieldActive = ImGui::IsItemActive();
            if (finished) glfwSetWindowShouldClose(handle, GLFW_TRUE);
        };
        hooks.framePresented = [&] {
            valueOnScreen = drawnValue;
            hoverOnScreen = drawnHover;
            ++presented;
        };
        std::thread playerThread([&] {
            player();
            finished = true;
        });
        int code = runFrameLoop(shell, options, hooks);
        playerThread.join();
        return code;
    }

    // What a stretch of wall time left alone brings: frames built and shown.
    std::pair<int, int> leftAlone(std::chrono::milliseconds stretch) {
        const int b = built, p = presented;
        std::this_thread::sleep_for(stretch);
        return {built - b, presented - p};
    }
};

}  // namespace

TEST_F(RestingWindow, LeftAloneItRestsAndStillShowsWhatChanges) {
    EXPECT_EQ(run([&] {
                  ASSERT_TRUE(eventually([&] { return presented >= 1 && x11Window != 0; }));
                  // Nothing changes: nothing is shown again, and frames are
                  // looked at ten times a second, not sixty (120 in 2 s).
                  auto [looks, shown] = leftAlone(2s);
                  EXPECT_LE(shown, 1);
                  EXPECT_LE(looks, 50);

                  value = 1;  // a worker thread changes what the screen shows
                  EXPECT_TRUE(eventually([&] { return valueOnScreen == 1; }));

                  EXPECT_TRUE(movePointerInto(x11Window, 200, 250));  // the player's first input while resting
                  EXPECT_TRUE(eventually([&] { return hoverOnScreen.load(); }));
              }),
              0);
}

TEST_F(RestingWindow, AFocusedTextFieldBlinksWithoutWakingTheLoop) {
    EXPECT_EQ(run([&] {
                  ASSERT_TRUE(eventually([&] { return presented >= 1; }));
                  focusField = true;
                  ASSERT_TRUE(eventually([&] { return fieldActive.load(); }));
                  const int before = presented;
                  EXPECT_TRUE(eventually([&] { return presented >= before + 3; }));  // the cursor comes and goes
                  auto [looks, shown] = leftAlone(2400ms);                             // two blinks
                  EXPECT_LE(shown, 8);
                  EXPECT_LE(looks, 50);
              }),
              0);
}
