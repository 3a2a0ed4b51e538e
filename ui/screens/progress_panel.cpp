#include "ui/screens.h"

void drawProgressPanel(LauncherState&) {}
