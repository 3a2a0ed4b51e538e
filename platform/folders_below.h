#pragma once

#include <string>

// A symlinked folder inside the game folder would carry writes out of it.
// `root` is the game folder itself (ending in "/"); it may be a link of the
// player's choosing, so only the folders of `path` below it are looked at.

// True when no folder of path between root and its last name is a symbolic
// link or something other than a folder; folders that do not exist yet pass.
// False as well for a path outside root.
bool foldersBelowArePlain(const std::string& root, const std::string& path);

// createDirectories for the folders of path below root, refusing a symbolic
// link or a non-folder on the way. True when all of them are real folders.
bool createFoldersBelow(const std::string& root, const std::string& path);
