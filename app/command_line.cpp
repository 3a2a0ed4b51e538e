#include "app/command_line.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace {

std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // An empty file sets the fail bit on text, not on in, so it comes back as an empty string and
    // not as unreadable.
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string> arguments) {
    CommandLine result;
    for (std::size_t i = 0; i < arguments.size() && !result.error; ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            result.showHelp = true;
            continue;
        }
        if (argument == "--version") {
            result.showVersion = true;
            continue;
        }
        if (argument == "--widget-gallery") {
            result.widgetGallery = true;
            continue;
        }
        if (argument == "--no-wait") {
            result.noWait = true;
            continue;
        }
        if (argument == "--update" || argument == "--full-check") {
            (argument == "--update" ? result.update : result.fullCheck) = true;
            continue;
        }
        if (argument.rfind("--", 0) != 0) {
            result.error = "unexpected argument \"" + argument + "\"";
            break;
        }
        std::string name = argument.substr(2);
        std::optional<std::string> value;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const SettingDefinition* setting = findSetting(name);
        const bool ownValue = name == "settings" || name == "answer" || name == "give-up-after" ||
                              name == "screenshot" || name == "frames";
        if (!setting && !ownValue) {
            result.error = "unknown option --" + name;
            break;
        }
        if (!value) {
            if (i + 1 == arguments.size()) {
                result.error = "option --" + name + " needs a value";
                break;
            }
            value = arguments[++i];
        }
        if (setting) {
            result.overrides.emplace_back(setting, *value);
        } else if (name == "settings") {
            result.settingsFile = *value;
        } else if (name == "screenshot") {
            result.screenshotPath = *value;
        } else if (name == "frames") {
            int frames = 0;
            auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), frames);
            if (error != std::errc() || end != value->data() + value->size() || frames < 1)
                result.error = "--frames takes a number of frames";
            result.screenshotFrames = frames;
        } else if (name == "answer") {
            if (*value != "ok" && *value != "cancel") result.error = "--answer takes ok or cancel";
            result.answer = *value == "ok";
        } else {
            int seconds = 0;
            auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), seconds);
            if (error != std::errc() || end != value->data() + value->size() || seconds < 1)
                result.error = "--give-up-after takes a number of seconds";
            result.giveUpAfterSeconds = seconds;
        }
    }
    return result;
}

std::string usageText(const std::string& programName) {
    std::ostringstream out;
    out << "Usage: " << programName << " [OPTION]...\n"
        << "Keeps the game folder up to date, signs the player in and starts the game.\n\n"
        << "Options:\n"
        << "  --settings FILE    read settings from FILE instead of " << kSettingsFileName << " beside the program\n";
    const LauncherSettings builtIn = builtInSettings();
    for (const auto& setting : settingDefinitions()) {
        const std::string& value = builtIn.*setting.field;
        out << "  --" << setting.name << " VALUE\n      " << setting.description
            << " (built in: " << (value.empty() ? "none" : "\"" + value + "\"") << ")\n";
    }
    out << "  --update           bring the game folder in line with the operator's file list\n"
        << "                     without a window, then exit\n"
        << "  --full-check       with --update: compare every file by its digest\n"
        << "  --no-wait          with --update: exit with code 6 at once when another launcher\n"
        << "                     is running in this game folder, instead of waiting for it\n"
        << "  --answer ok|cancel the answer to every question (running game, full disk,\n"
        << "                     restarting a check) instead of asking the player\n"
        << "  --give-up-after SECONDS\n"
        << "                     with --update: stop when the run makes no progress this long,\n"
        << "                     in any phase (120)\n"
        << "  --screenshot FILE  write what the window shows as PNG after --frames N frames\n"
        << "                     (default 5), then end\n"
        << "  --widget-gallery   show every widget instead of the screens (for looking at them)\n"
        << "  --help             show this help and exit\n"
        << "  --version          show the version and exit\n\n"
        << "Every option that takes a VALUE is also a setting of the same name in the\n"
        << "settings file, one \"name = value\" per line. An empty value clears a setting.\n\n"
        << "Exit codes of --update: 0 the folder matches the list; 1 it does not;\n"
        << "2 no file list could be had; 3 the server announced maintenance; 4 stopped\n"
        << "by an answer; 5 gave up for lack of progress; 6 another launcher is running in\n"
        << "this game folder (--no-wait); 129, 130, 143 ended by SIGHUP,\n"
        << "SIGINT or SIGTERM, with what arrived kept for the next run.\n";
    return out.str();
}

std::string versionText() { return std::string("halvory-launcher ") + kLauncherVersion + "\n"; }

ResolvedSettings resolveSettings(const CommandLine& commandLine, const std::string& folder) {
    ResolvedSettings result{builtInSettings(), {}, std::nullopt};
    // No separator is put between folder and file name, so one of the two has to bring it.
    std::string path = commandLine.settingsFile.value_or(folder + kSettingsFileName);
    if (auto text = readWholeFile(path)) {
        result.warnings = applySettingsText(result.settings, *text, path);
    } else if (commandLine.settingsFile) {
        result.error = "cannot read settings file " + path;
        return result;
    }
    // Applied after the file so that options win over it, and in the order given. At the first bad
    // value the remaining overrides are left out.
    for (const auto& [setting, value] : commandLine.overrides) {
        if (auto problem = applySetting(result.settings, *setting, value)) {
            result.error = "--" + std::string(setting->name) + " " + *problem;
            return result;
        }
    }
    return result;
}
