#pragma once

#include "core/launcher_files.h"
#include "core/launcher_state.h"

#include <string>

// Reads "lang" of section "settings" from folder + "lang.ini" into
// state.ui.language. A missing or unreadable file changes nothing; a value
// outside the seven languages (only a hand-edited file has one) gives English.
void loadLanguage(const std::string& folder, LauncherState& state);

// The text of "lang.ini" for a language.
std::string languageFileText(Language language);

// Replaces folder + "lang.ini" with state.ui.language. False when it could not
// be written; the old file is then untouched.
bool saveLanguage(const std::string& folder, const LauncherState& state);
