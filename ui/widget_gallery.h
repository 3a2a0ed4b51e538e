#pragma once

#include "core/launcher_state.h"

// A screen that shows every widget with sample data, for looking at the
// widgets and their images under a real window.
void drawWidgetGallery(LauncherState& state);
