#pragma once

#include <functional>
#include <string>

class FrameThreadBoxes;
struct AccountContext;

// What the screens ask of the rest of the launcher. The program binds these
// to the window, the browser and the account part; tests to stand-ins.
struct ScreenActions {
    std::function<void()> minimize;                       // the launcher window
    std::function<void()> close;                          // the close path: asks during an update run
    std::function<void(const std::string& url)> openUrl;  // in the player's browser
    std::function<void()> openConfigTool;
    std::function<int()> countGameClients;
    std::function<void()> saveLanguage;                  // after a flag was pressed
    std::function<void()> saveAccounts;                  // after the settings window's OK
    FrameThreadBoxes* boxes = nullptr;                   // client limit, restart check: asked beside the frames
    AccountContext* accounts = nullptr;                  // the sign-in thread's context, for the account list
    std::string telegramLink, discordLink, youtubeLink;  // community links
};
