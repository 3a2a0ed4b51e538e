#pragma once

#include "tools/publisher/game_folder.h"
#include "tools/publisher/publish_state.h"

#include <set>
#include <string>

namespace publisher {

// Where a game file goes below "game1/". A file served as it is keeps its
// name. The archive of a file published for the first time is "NAME.zip";
// later contents go to "NAME.<first 16 hex digits of the MD5>.zip" (or the
// whole digest), so a name never holds other bytes than it did: a launcher
// reading the previous list, and a CDN's cache, stay right. A name that is
// listed already (a file of the game has it, in any case) is not taken.
// `taken` holds the case keys of names already used.
std::string targetFor(const std::string& relative, Form form, const std::string& md5,
                      const std::map<std::string, PublishState::Held>& held, const std::set<std::string>& taken,
                      bool firstPublish);

}  // namespace publisher
