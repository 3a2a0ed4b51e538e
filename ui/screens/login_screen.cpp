#include "ui/screens.h"

void drawLoginScreen(LauncherState&, const ScreenActions&) {}
