#include "app/stall_watch.h"

RunMotion runMotion(const LauncherState& state) {
    return {state.progress.meter.get(), state.progress.digested, state.progress.statusKey};
}

bool StallWatch::stalled(const RunMotion& motion, bool asking, Clock::time_point now) {
    if (asking || motion != motion_) {
        motion_ = motion;
        lastMove_ = now;
        return false;
    }
    if (now - lastMove_ <= limit_) return false;
    lastMove_ = now;
    return true;
}

std::string runPhaseText(StatusKey key) {
    switch (key) {
        case StatusKey::CheckFiles:
            return "checking the files";
        case StatusKey::DownloadFiles:
            return "downloading";
        case StatusKey::UnpackingFiles:
            return "unpacking the files";
        default:
            return "fetching the file list";
    }
}
