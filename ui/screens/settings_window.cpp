#include "ui/screens.h"

void drawSettingsWindow(LauncherState&, const ScreenActions&) {}
