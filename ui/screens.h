#pragma once

#include "core/launcher_state.h"
#include "ui/screen_actions.h"

// The three screens, one function each for all seven languages; each draws
// into the launcher's one full-window window.
void drawLoginScreen(LauncherState& state, const ScreenActions& actions);
void drawMainScreen(LauncherState& state, const ScreenActions& actions);
void drawSettingsWindow(LauncherState& state, const ScreenActions& actions);

// Part of the main screen: what the launcher is doing, with amounts, speed
// and percentage.
void drawProgressPanel(LauncherState& state);

// Every frame: the screen that LauncherState::ui.screen names, in the current
// language; nothing for an unknown screen or language.
void drawCurrentScreen(LauncherState& state, const ScreenActions& actions);
