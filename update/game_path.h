#pragma once

#include <optional>
#include <string>
#include <string_view>

// The one way from a name of the server list or a local list ("data\map.bin")
// to a path in the game folder: backslashes become "/", and a name that is
// empty, absolute, carries a drive letter, a NUL byte or a ".." segment, or
// otherwise could leave the folder, gives nothing.
std::optional<std::string> gamePath(const std::string& gameFolder, std::string_view name);

// The same check without building the path.
bool isSafeGameName(std::string_view name);
