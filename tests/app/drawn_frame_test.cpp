/*
 * Checks when DrawnFrame calls a frame different from the last one shown. Each step builds a whole
 * ImGui frame, compares its draw data with the kept one and replaces that only on a difference.
 * The tests first let a screen settle, then change one thing, or nothing, and look at the next
 * frame; without settling, a late layout change could pass for the effect being tested.
 */
#include "app/drawn_frame.h"
#include "tests/ui/screen_fixture.h"

#include <functional>
#include <string>

namespace {

// The real screens, built headless: a frame is "shown" when DrawnFrame finds
// it different from the one kept as on screen.
struct DrawnFrameTest : ScreenFixture {
    DrawnFrame onScreen;

    // The default mouse position lies outside the window, so nothing is hovered.
    bool shows(const std::function<void()>& draw, ImVec2 mouse = ImVec2(-1, -1)) {
        screenFrame(draw, mouse);
        const bool differs = onScreen.differs(*ImGui::GetDrawData());
        // keep() has no argument: it goes by the frame differs() was just given, so this order
        // matters.
        if (differs) onScreen.keep();
        return differs;
    }
    // Frames until one looks like the last; false when it never settles.
    bool settle(const std::function<void()>& draw, ImVec2 mouse = ImVec2(-1, -1)) {
        // Also leaves the settled frame in `onScreen`, ready for the next comparison.
        for (int i = 0; i < 10; ++i)
            if (!shows(draw, mouse)) return true;
        return false;
    }
    std::function<void()> mainScreen() {
        return [this] { drawMainScreen(state, actions); };
    }
    std::function<void()> loginScreen() {
        return [this] { drawLoginScreen(state, actions); };
    }
};

}  // namespace

TEST_F(DrawnFrameTest, AScreenLeftAloneIsNotDrawnAgain) {
    EXPECT_TRUE(shows(loginScreen()));
    ASSERT_TRUE(settle(loginScreen()));
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(shows(loginScreen())) << i;
    EXPECT_TRUE(shows(mainScreen()));
    ASSERT_TRUE(settle(mainScreen()));
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(shows(mainScreen())) << i;
}

TEST_F(DrawnFrameTest, WhateverTheMainScreenShowsChangingIsDrawn) {
    state.progress.statusKey = StatusKey::CheckFiles;
    state.progress.total = 1000;
    // The changes add up, as `state` is not reset: each is compared with the screen the one before
    // it settled into.
    const struct {
        const char* what;
        std::function<void(LauncherState&)> change;
    } cases[] = {
        {"a server's status", [](LauncherState& s) { s.servers.second.status.set("Maintenance:"); }},
        {"a clock's seconds", [](LauncherState& s) { s.servers.second.clock.set("01:06:39"); }},
        {"another server's status", [](LauncherState& s) { s.servers.main.status.set("Online:"); }},
        {"a server's players", [](LauncherState& s) { s.servers.main.players.set("314"); }},
        {"the progress", [](LauncherState& s) { s.progress.meter.set(500); }},
        {"the status", [](LauncherState& s) { s.progress.statusKey = StatusKey::DownloadFiles; }},
        {"PLAY", [](LauncherState& s) { s.progress.playEnabled = !s.progress.playEnabled; }},
        {"the news", [](LauncherState& s) { s.news.update([](auto& news) { news[0].title = "Festival of lights"; }); }},
        {"the language", [](LauncherState& s) { s.ui.language = Language::German; }},
    };
    ASSERT_TRUE(settle(mainScreen()));
    for (const auto& c : cases) {
        c.change(state);
        EXPECT_TRUE(shows(mainScreen())) << c.what;
        ASSERT_TRUE(settle(mainScreen())) << c.what;
    }
}

TEST_F(DrawnFrameTest, HoverAndABlinkingTextCursorAreDrawn) {
    ASSERT_TRUE(settle(loginScreen()));
    const ImVec2 logIn(566, 450), loginField(500, 245);
    EXPECT_TRUE(shows(loginScreen(), logIn));  // the button's hover image
    ASSERT_TRUE(settle(loginScreen(), logIn));
    EXPECT_TRUE(shows(loginScreen()));  // and back

    screenClick(loginScreen(), loginField);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    // Two seconds at sixty frames: the cursor comes and goes a few times,
    // and nothing else moves.
    int drawn = 0;
    // The mouse stays on the clicked field, so hovering adds no frames. Each true counts as 1; at
    // least 2 lets the cursor go and come back, and at most 6 means that far fewer than the 120
    // frames were drawn.
    for (int i = 0; i < 120; ++i) drawn += shows(loginScreen(), loginField);
    EXPECT_GE(drawn, 2);
    EXPECT_LE(drawn, 6);
}
