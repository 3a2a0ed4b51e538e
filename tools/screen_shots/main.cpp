// Draws every screen in every language, and the main screen in every status
// key, into PNG files of one folder, with sample news, servers and accounts.
// Ends with a non-zero code when a screen leaves ImGui's stacks unbalanced.
#include "app/window_renderer.h"
#include "ui/screens.h"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Fixed values in place of anything fetched, so that runs can be compared picture by picture. The
// state must be filled before the first frame is built.
void fillSampleState(LauncherState& state) {
    state.endpoints.websiteBaseUrl.set("https://halvory.example");
    state.news.set({NewsEntry{"Winter festival: the ice dragon returns", "[Events]", "https://halvory.example/news.php?id=41", true},
                    NewsEntry{"Patch 2.4 notes: new dungeon and class balance", "[Update]", "https://halvory.example/news.php?id=40", true},
                    NewsEntry{"Weekend double experience", "[Events]", "https://halvory.example/news.php?id=39", false},
                    NewsEntry{"Server maintenance finished", "[Server]", "https://halvory.example/news.php?id=38", false},
                    NewsEntry{"Guild tournament sign-ups are open", "[Community]", "https://halvory.example/news.php?id=37", false}});
    state.servers.main.status.set("Online:");
    state.servers.main.players.set("1284");
    state.servers.second.status.set("Maintenance:");
    state.servers.second.clock.set("01:24:37");
    // 23 of 57 MiB puts the progress at about 40 percent, so both the filled and the empty part of
    // a bar can be seen.
    state.progress.total = 57 * 1024 * 1024;
    state.progress.meter.set(23 * 1024 * 1024);
    state.progress.playEnabled = true;
    std::vector<UserAccount> accounts{{"aldric", "", true, "on", true, false}, {"mirela", "", false, "error", true, false}};
    // The saved and the edited list start out equal; the two accounts differ in their status word,
    // "on" and "error".
    state.accounts.saved.set(accounts);
    state.accounts.editing.set(accounts);
}

// Looks into ImGui's internal context, as the public interface does not give these stack sizes.
// Each push must have met its pop by the time a frame is built, so every size must be zero.
bool stacksBalanced() {
    ImGuiContext& g = *GImGui;
    return g.ColorStack.Size == 0 && g.StyleVarStack.Size == 0 && g.FontStack.Size == 0;
}

}  // namespace

// Returns 2 for a wrong argument count, 1 when no window can be made or a picture failed, and 0
// otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    std::filesystem::create_directories(folder);
    LauncherState* state = new LauncherState();  // clock threads may outlive main's scope
    fillSampleState(*state);
    std::string error;
    auto renderer = WindowRenderer::create(*state, error);
    if (!renderer) {
        std::fprintf(stderr, "no window: %s\n", error.c_str());
        return 1;
    }
    // The screens are drawn with actions that do nothing, so drawing opens no browser, saves
    // nothing and counts no real game clients.
    ScreenActions actions;
    actions.minimize = actions.close = actions.openConfigTool = actions.saveLanguage = actions.saveAccounts = [] {};
    actions.openUrl = [](const std::string&) {};
    actions.countGameClients = [] { return 0; };

    int failures = 0;
    // Draws three frames and saves the third, since ImGui settles some sizes from the frame
    // before. An unbalanced stack counts as a failure and ends this picture without a file, but
    // the remaining pictures are still tried.
    auto shoot = [&](const std::string& name) {
        for (int frame = 0; frame < 3; ++frame) {
            renderer->window().pollEvents();
            renderer->buildFrame([&] { drawCurrentScreen(*state, actions); });
            if (!stacksBalanced()) {
                std::fprintf(stderr, "%s: font, colour or style stack left unbalanced\n", name.c_str());
                ++failures;
                return;
            }
            renderer->frameChanged();
            renderer->drawFrame();
            if (frame == 2 && !renderer->screenshot(folder + name + ".png")) ++failures;
            renderer->present();
        }
        std::printf("%s.png\n", name.c_str());
    };

    for (Screen screen : kScreens) {
        for (Language language : kLanguages) {
            state->ui.screen = screen;
            state->ui.language = language;
            // One status for all these pictures, so that they differ by screen and language; the
            // loop over kStatusKeys below varies it instead.
            state->progress.statusKey = StatusKey::DownloadFiles;
            shoot(std::string(wordOf(screen)) + "-" + std::string(wordOf(language)));
        }
    }
    state->ui.screen = Screen::Main;
    state->ui.language = Language::English;
    for (StatusKey key : kStatusKeys) {
        state->progress.statusKey = key;
        shoot("status-" + std::string(wordOf(key)));
    }
    // The language is still English from the status pictures. The error flag is set last because
    // nothing resets it, and it would otherwise carry over into other pictures.
    state->ui.screen = Screen::Login;
    state->session.loginError = true;
    shoot("login-en-error");
    return failures == 0 ? 0 : 1;
}
