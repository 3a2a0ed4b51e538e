#include "net/countdown.h"
#include "ui/screens.h"

void drawCurrentScreen(LauncherState& state, const ScreenActions& actions) {
    const LanguageId language = state.ui.language;
    const bool knownLanguage = language >= 0 && language <= 6;
    switch (state.ui.screen.load()) {
        case kLoginScreen:
            if (knownLanguage) drawLoginScreen(state, actions);
            break;
        case kMainScreen:
            state.handshakes.mainScreenShown = true;
            startDueClocks(state);
            drawMainScreen(state, actions);
            break;
        case kSettingsScreen:
            if (knownLanguage) drawSettingsWindow(state, actions);
            break;
        default:
            break;
    }
}
