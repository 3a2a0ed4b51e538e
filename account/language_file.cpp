#include "account/language_file.h"

#include "account/simple_ini.h"

#include <cstdlib>

void loadLanguage(const std::string& folder, LauncherState& state) {
    CSimpleIniA ini(/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/false);
    if (ini.LoadFile((folder + kLanguageFileName).c_str()) < 0) return;
    int language = std::atoi(ini.GetValue("settings", "lang", "0"));
    state.language = (language >= 0 && language < kLanguageCount) ? language : 0;
}
