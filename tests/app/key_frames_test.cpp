// Keys pressed and released between two frames, as xdotool sends them, reach
// a text field through the window's key queue, one frame at a time.
#include "app/window_renderer.h"
#include "platform/window/key_queue.h"
#include "tests/ui/imgui_fixture.h"

#include <GLFW/glfw3.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A focused text field on ImGui's frame loop: deliver queues inputs and draws frames, and ImGui
// edits text in place, so each test reads the outcome straight from that buffer.
struct KeyFrames : ImGuiFixture {
    char text[64] = "";

    void SetUp() override {
        ImGuiFixture::SetUp();
        ImGuiIO& io = ImGui::GetIO();
        // As the GLFW backend maps them.
        io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
        io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
        io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
        bool focus = true;
        // Only the first of these frames asks for focus, as field clears the flag; the two after
        // it let ImGui move the focus before a test's first key arrives.
        for (int i = 0; i < 3; ++i) field(focus);
    }
    void field(bool& focus) {
        frame([&] {
            if (focus) ImGui::SetKeyboardFocusHere();
            focus = false;
            ImGui::InputText("##field", text, sizeof text);
        });
    }
    // Everything polled between two frames, then frames until the queue is empty.
    void deliver(const std::vector<KeyInput>& inputs) {
        KeyQueue queue;
        for (const KeyInput& input : inputs) queue.push(input);
        bool focus = false;
        // A press and its release may need separate frames, since ImGui compares key state from
        // frame to frame; takeFrame decides the split, so each result must be drawn before the
        // next is applied.
        while (!queue.empty()) {
            applyKeyFrame(queue.takeFrame());
            field(focus);
        }
        field(focus);
    }
    static KeyInput ctrl(bool down) {
        return down ? KeyInput::press(GLFW_KEY_LEFT_CONTROL, true) : KeyInput::release(GLFW_KEY_LEFT_CONTROL, true);
    }
    static std::vector<KeyInput> typed(const std::string& word) {
        std::vector<KeyInput> inputs;
        for (char c : word) inputs.push_back(KeyInput::typed(static_cast<unsigned char>(c)));
        return inputs;
    }
};

}  // namespace

TEST_F(KeyFrames, BackspacePressedAndReleasedBetweenFramesDeletesOneCharacter) {
    deliver(typed("demox"));
    ASSERT_STREQ(text, "demox");
    deliver({KeyInput::press(GLFW_KEY_BACKSPACE), KeyInput::release(GLFW_KEY_BACKSPACE)});
    EXPECT_STREQ(text, "demo");
    EXPECT_FALSE(ImGui::GetIO().KeysDown[GLFW_KEY_BACKSPACE]);
}

TEST_F(KeyFrames, CtrlASelectsAllSoThatTypingReplacesIt) {
    deliver(typed("wrong"));
    // If Ctrl+A were lost the field would end as "wrongsecret". Control's release stands before
    // the letters, so they arrive as text and not as shortcuts.
    std::vector<KeyInput> inputs = {ctrl(true), KeyInput::press(GLFW_KEY_A), KeyInput::release(GLFW_KEY_A),
                                    ctrl(false)};
    for (const KeyInput& input : typed("secret")) inputs.push_back(input);
    deliver(inputs);
    EXPECT_STREQ(text, "secret");
    EXPECT_FALSE(ImGui::GetIO().KeyCtrl);
}

TEST_F(KeyFrames, TextTypedAfterABackspaceStaysAfterIt) {
    deliver(typed("ab"));
    // "ab" shrinks to "a", grows to "acd" and ends as "ac". Were the letters applied ahead of the
    // first Backspace, "abcd" would lose two and leave "ab".
    std::vector<KeyInput> inputs = {KeyInput::press(GLFW_KEY_BACKSPACE), KeyInput::release(GLFW_KEY_BACKSPACE)};
    for (const KeyInput& input : typed("cd")) inputs.push_back(input);
    inputs.push_back(KeyInput::press(GLFW_KEY_BACKSPACE));
    inputs.push_back(KeyInput::release(GLFW_KEY_BACKSPACE));
    deliver(inputs);
    EXPECT_STREQ(text, "ac");
}
