/*
 * Turns one fetch result into an offer by testing for an answer first, then the status, then the
 * version text.
 */
#include "update/launcher_offer.h"

#include "published/version_files.h"

LauncherOffer launcherOfferIn(const FetchResult& answer) {
    if (!answer) return {LauncherOffer::Kind::Unreachable, {}, {}};
    if (answer.status != 200)
        return {LauncherOffer::Kind::NoneOffered, {}, "it is answered with HTTP " + std::to_string(answer.status)};
    const std::string version(versionIn(answer.body));
    // Without this check, a 200 that yields no version would be returned as Offered with an empty
    // version.
    if (version.empty()) return {LauncherOffer::Kind::NoneOffered, {}, "it is empty"};
    return {LauncherOffer::Kind::Offered, version, {}};
}
