#pragma once

#include "tools/publisher/game_folder.h"
#include "tools/publisher/publish_state.h"

#include <set>
#include <string>

namespace publisher {

// Where a game file goes below "game1/". A file served as it is keeps its
// name. An archive is "NAME.zip" unless that name is listed already (a
// file of the game has it, in any case) or the tree holds other content
// under it, which a launcher reading the previous list may still fetch;
// then "NAME.<first 16 hex digits of the MD5>.zip", or the whole digest.
// So unchanged content keeps its archive and new content never replaces
// an archive in place. `taken` holds the case keys of names already used.
std::string targetFor(const std::string& relative, Form form, const std::string& md5,
                      const std::map<std::string, PublishState::Held>& held, const std::set<std::string>& taken);

}  // namespace publisher
