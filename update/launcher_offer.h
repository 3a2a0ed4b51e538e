#pragma once

#include "net/fetch_result.h"

#include <string>

// What the download server's launcher version file says about a launcher
// release. A tree published without one answers 404, an empty file or an
// error page: no self-update is offered, and the game files are updated
// all the same.
struct LauncherOffer {
    enum class Kind {
        Unreachable,  // no answer: asked again after a pause
        NoneOffered,  // no release to take; the launcher keeps its version
        Offered,      // a release of this version
    };
    Kind kind = Kind::Unreachable;
    std::string version{};  // Offered: the file as it is, compared exactly
    std::string why{};      // NoneOffered: for the log line
};

LauncherOffer launcherOfferIn(const FetchResult& answer);
