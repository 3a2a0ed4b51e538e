#include "app/stall_watch.h"

#include <algorithm>

RunMotion runMotion(const LauncherState& state) {
    return {state.progress.meter.get(), state.progress.digested, state.progress.statusKey};
}

bool StallWatch::stalled(const RunMotion& motion, bool asking, Clock::time_point now) {
    // Bytes that arrive and are thrown away again (an endless answer, a
    // part refused for its length) take the meter up and down: only a meter
    // past the highest it reached in the phase is progress.
    const bool newPhase = motion.key != motion_.key;
    const bool moved = newPhase || motion.digested != motion_.digested || motion.meter > highest_;
    highest_ = newPhase ? motion.meter : std::max(highest_, motion.meter);
    motion_ = motion;
    if (asking || moved) {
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
