#pragma once

#include <optional>
#include <string>
#include <string_view>

// The one way from a name of the server list or a local list ("data\map.bin")
// to a path in the game folder: backslashes become "/", and a name that is
// empty, absolute, carries a drive letter, a NUL byte or a ".." segment, or
// otherwise could leave the folder, gives nothing; so does a name of one of
// the launcher's own files (core/launcher_files.h).
std::optional<std::string> gamePath(const std::string& gameFolder, std::string_view name);

// The path of a name the lists already passed through gamePath when they
// were read: that it is safe, and that the game folder is set, are
// invariants here, not questions.
std::string listedPath(const std::string& gameFolder, std::string_view name);

// The same check without building the path.
bool isSafeGameName(std::string_view name);

// Only the part of it about leaving the folder: for names relative to a
// subfolder, whose launcher-file check needs the whole name.
bool staysInGameFolder(std::string_view name);
