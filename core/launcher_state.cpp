#include "core/launcher_state.h"

LauncherState& launcherState() {
    // Never destroyed: detached threads may still read it while the process ends.
    static LauncherState* state = new LauncherState();
    return *state;
}
