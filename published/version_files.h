#pragma once

#include <string>
#include <string_view>

// "update/is_update.dat": "true" while the operator holds the game back
// for maintenance; anything else, "false" as published, is not.
bool announcesMaintenance(std::string_view fileText);
std::string maintenanceFileText(bool on);

// "update/game_version.dat" and "update/launcher_version.dat": the whole
// file is the version, compared as it is.
std::string_view versionIn(std::string_view fileText);
std::string versionFileText(std::string_view version);

// Why a version cannot be published; empty when it can. It is a file of
// its own and a line of a signed statement, so it is neither empty nor
// holds a control character.
std::string versionProblem(std::string_view version);
