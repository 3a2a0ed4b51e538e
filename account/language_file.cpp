/*
 * Keeps the interface language between runs as one number in an ini file. Loading and saving share
 * the section and key names, and saving replaces the file in one step.
 */
#include "account/language_file.h"

#include "account/simple_ini.h"
#include "platform/atomic_file.h"

#include <cstdlib>

void loadLanguage(const std::string& folder, LauncherState& state) {
    CSimpleIniA ini(/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/false);
    if (ini.LoadFile((folder + kLanguageFileName).c_str()) < 0) return;
    // A missing key reads as "0", and atoi also gives 0 for text without leading digits, so both
    // end as language number 0.
    state.ui.language = languageFromNumber(std::atoi(ini.GetValue("settings", "lang", "0")));
}

std::string languageFileText(Language language) {
    CSimpleIniA ini(/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/false);
    ini.SetValue("settings", "lang", std::to_string(numberOf(language)).c_str());
    return iniFileText(ini);
}

bool saveLanguage(const std::string& folder, const LauncherState& state) {
    return writeFileAtomically(folder + kLanguageFileName, languageFileText(state.ui.language));
}
