/*
 * Picks the screen to draw from a single read of the current screen on each call. Login and
 * settings need a known language; the main screen is drawn without that check.
 */
#include "core/countdown.h"
#include "ui/screens.h"

void drawCurrentScreen(LauncherState& state, const ScreenActions& actions) {
    const bool knownLanguage = isKnown(state.ui.language);
    switch (state.ui.screen.load()) {
        case Screen::Login:
            if (knownLanguage) drawLoginScreen(state, actions);
            break;
        case Screen::Main:
            state.handshakes.mainScreenShown = true;
            startDueClocks(state);
            drawMainScreen(state, actions);
            break;
        case Screen::Settings:
            if (knownLanguage) drawSettingsWindow(state, actions);
            break;
        default:
            break;
    }
}
