/*
 * Tests the scheme by case-sensitive prefix, then starts xdg-open detached, found through PATH.
 */
#include "platform/browser.h"

#include "platform/process_spawn.h"

bool openInBrowser(const std::string& url) {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
    return startDetached({"xdg-open", url}, {}, /*searchPath=*/true);
}
