#include "app/stall_watch.h"

bool StallWatch::stalled(std::uint64_t meter, StatusKey key, bool asking, Clock::time_point now) {
    if (asking || meter != meter_ || key != key_) {
        meter_ = meter;
        key_ = key;
        lastMove_ = now;
        return false;
    }
    if (now - lastMove_ <= limit_) return false;
    lastMove_ = now;
    return true;
}

std::string runPhaseText(StatusKey key) {
    switch (key) {
        case StatusKey::CheckFiles: return "checking the files";
        case StatusKey::DownloadFiles: return "downloading";
        case StatusKey::UnpackingFiles: return "unpacking the files";
        default: return "fetching the file list";
    }
}
