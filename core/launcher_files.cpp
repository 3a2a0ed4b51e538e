/*
 * Reduces a name to its plain segments joined by "/" and compares the result with the launcher's
 * own file names, so one file spelled in different ways meets one answer.
 */
#include "core/launcher_files.h"

#include <string>

std::string normalisedFolderName(std::string_view name) {
    std::string out;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view segment = name.substr(start, end - start);
        if (!segment.empty() && segment != ".") {
            // The slash goes only between kept segments, so "/a//b/" gives "a/b".
            if (!out.empty()) out += '/';
            out += segment;
        }
        start = end + 1;
    }
    return out;
}

bool isLauncherFileName(std::string_view name) {
    static constexpr const char* kReserved[] = {
        kLauncherExecutableName, kLauncherDownloadName,  kSettingsFileName,       kParkedExecutableName,
        kParkedLauncher,         kLogFileName,           kGameFileListName,       kZipListName,
        kDownloadedPartsName,    kPartsJournalName,      kAccountsFileName,       kLanguageFileName,
        kHeldFileListName,       kHeldListStatementName, kHeldListValidatorsName, kFolderLockName,
    };
    // Only the asked name is normalised; a reserved name must already be written in that form,
    // with "/" between folders.
    const std::string plain = normalisedFolderName(name);
    for (const char* reserved : kReserved)
        if (plain == reserved) return true;
    return false;
}
