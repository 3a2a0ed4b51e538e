#pragma once

#include "core/launcher_settings.h"
#include "core/launcher_state.h"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct CommandLine {
    bool showHelp = false;
    bool showVersion = false;
    bool update = false;           // one update run without a window
    bool fullCheck = false;        // with update: compare every file by digest
    bool noWait = false;           // with update: end at once when another launcher holds the folder
    std::optional<bool> answer;    // fixed answer to every question: OK or Cancel
    int giveUpAfterSeconds = 120;  // with update: time without progress before giving up
    std::string screenshotPath;    // write the window as PNG after screenshotFrames frames, then end
    int screenshotFrames = 5;
    bool widgetGallery = false;  // show every widget instead of the screens
    std::optional<std::string> settingsFile;
    // Setting overrides in the order given; an empty value clears the setting.
    std::vector<std::pair<const SettingDefinition*, std::string>> overrides;
    std::optional<std::string> error;  // the first problem found, for standard error
};

// Options take "--name value" or "--name=value".
CommandLine parseCommandLine(std::span<const std::string> arguments);

std::string usageText(const std::string& programName);
std::string versionText();

// Built-in values, then the settings file (the one given with --settings, or
// the one beside the executable when present), then the options. Problems in
// the file are added to warnings; a missing --settings file or a bad option
// value is an error.
struct ResolvedSettings {
    LauncherSettings settings;
    std::vector<std::string> warnings;
    std::optional<std::string> error;
};
ResolvedSettings resolveSettings(const CommandLine& commandLine, const std::string& folder);
