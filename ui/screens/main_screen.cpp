#include "ui/screens.h"

void drawMainScreen(LauncherState&, const ScreenActions&) {}
