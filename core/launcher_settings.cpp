/*
 * Holds the table of settings and everything that turns their text into usable values. A settings
 * file is cut into lines, each name is looked up in the table, and the value is checked by its
 * kind before it replaces the stored text. Values stay text in LauncherSettings; the small
 * accessors turn them into numbers, flags or lists when asked, and fall back to a default where
 * the text is empty. Checks and accessors must therefore agree on what a valid value looks like.
 */
#include "core/launcher_settings.h"

#include "core/base64.h"
#include "core/ipv4_address.h"

#include <array>
#include <charconv>
#include <sstream>

namespace {

// Lines are cut at "\n" before trimming, so "\r" is here to drop what a Windows line ending leaves
// behind.
constexpr std::string_view kBlanks = " \t\r";

std::string_view trim(std::string_view text) {
    auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Bytes are compared as unsigned, so those of UTF-8 text (0x80 and above) pass instead of turning
// negative and counting as control characters.
bool hasControlOrBlank(std::string_view text) {
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return true;
    return false;
}

bool isHttpUrl(std::string_view text) {
    for (std::string_view scheme : {"http://", "https://"})
        if (text.size() > scheme.size() && text.substr(0, scheme.size()) == scheme) return true;
    return false;
}

// One row joins a setting's name to its field and its kind. The member pointer lets checking,
// storing and reporting work for every setting without a branch per name; a new setting needs a
// row here, and a new kind also a case in checkValue.
const std::array kDefinitions{
    SettingDefinition{"download-base-url", &LauncherSettings::downloadBaseUrl, SettingKind::BaseUrl,
                      "download server: version files, file list, game files, new launcher"},
    SettingDefinition{"website-base-url", &LauncherSettings::websiteBaseUrl, SettingKind::BaseUrl,
                      "website: sign-in, server status, news, pages opened in the browser"},
    SettingDefinition{"account-service-base-url", &LauncherSettings::accountServiceBaseUrl, SettingKind::BaseUrl,
                      "account service: language records"},
    SettingDefinition{"game-auth-address", &LauncherSettings::gameAuthAddress, SettingKind::Ipv4Address,
                      "the game's authentication server (IPv4) passed to the client"},
    SettingDefinition{"telegram-link", &LauncherSettings::telegramLink, SettingKind::Link, "community link: Telegram"},
    SettingDefinition{"discord-link", &LauncherSettings::discordLink, SettingKind::Link, "community link: Discord"},
    SettingDefinition{"youtube-link", &LauncherSettings::youtubeLink, SettingKind::Link, "community link: YouTube"},
    SettingDefinition{"update-public-key", &LauncherSettings::updatePublicKey, SettingKind::PublicKey,
                      "Ed25519 public key (Base64) that signs launcher releases"},
    SettingDefinition{"list-public-key", &LauncherSettings::listPublicKey, SettingKind::PublicKey,
                      "Ed25519 public key (Base64) that signs the game file list"},
    SettingDefinition{"runner", &LauncherSettings::runner, SettingKind::Program,
                      "program that starts the game's Windows programs, e.g. wine"},
    SettingDefinition{"part-start-spacing-ms", &LauncherSettings::partStartSpacingMs, SettingKind::Milliseconds,
                      "pause between the starts of two part downloads, 0 to 1000 ms"},
    SettingDefinition{"journal-interval-ms", &LauncherSettings::journalIntervalMs, SettingKind::Milliseconds,
                      "how often finished parts are made crash-proof, 0 to 1000 ms; 0: only at exit"},
    SettingDefinition{"download-mirrors", &LauncherSettings::downloadMirrors, SettingKind::BaseUrlList,
                      "more base URLs serving the same game files, separated by blanks"},
    SettingDefinition{"ca-file", &LauncherSettings::caFile, SettingKind::FilePath,
                      "PEM bundle of a certificate authority to trust for https besides the system's"},
    SettingDefinition{"max-download-rate", &LauncherSettings::maxDownloadRate, SettingKind::ByteRate,
                      "most bytes a second for the game files, e.g. 500K or 2M; 0: no limit"},
    SettingDefinition{"delta-updates", &LauncherSettings::deltaUpdates, SettingKind::OnOff,
                      "on: a changed large file is assembled from what is on disk and the chunks it lacks; off: "
                      "fetched whole"},
    SettingDefinition{"connections-per-server", &LauncherSettings::connectionsPerServer, SettingKind::ConnectionCount,
                      "transfers at once to a server on HTTP/1.1, each on a kept connection, 1 to 64; HTTP/2 "
                      "servers carry theirs as streams of one connection"},
};

// "2M" → 2097152; nothing when it is no count of bytes.
std::optional<std::uint64_t> parseByteRate(std::string_view value) {
    std::uint64_t number = 0;
    // Parsing stops at the first character that is no digit, and the rest is the suffix: "500K"
    // gives 500 and "K", then 500 << 10 = 512000. An unsigned target takes no minus sign.
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end == value.data()) return std::nullopt;
    std::string_view suffix(end, static_cast<std::size_t>(value.data() + value.size() - end));
    int shift = suffix.empty()                   ? 0
                : suffix == "K" || suffix == "k" ? 10
                : suffix == "M" || suffix == "m" ? 20
                : suffix == "G" || suffix == "g" ? 30
                                                 : -1;
    // The bound fits the largest shift, 30 bits, and holds for every suffix, so the shift below
    // cannot overflow; the largest number accepted is 17179869183.
    if (shift < 0 || number > (UINT64_MAX >> 30)) return std::nullopt;
    return number << shift;
}

// Returns nothing for a good value, else words that read on after the setting's name, as
// applySettingsText puts them together. The empty value never comes here from applySetting, which
// treats it as clearing.
std::optional<std::string> checkValue(SettingKind kind, std::string_view value) {
    switch (kind) {
        case SettingKind::BaseUrl:
        case SettingKind::Link:
            if (!isHttpUrl(value) || hasControlOrBlank(value)) return "needs an http:// or https:// URL";
            return std::nullopt;
        case SettingKind::Ipv4Address:
            if (!parseIpv4(value)) return "needs an IPv4 address such as 203.0.113.7";
            return std::nullopt;
        case SettingKind::PublicKey: {
            auto key = base64Decode(value);
            if (!key || key->size() != 32) return "needs the Base64 text of a 32-byte Ed25519 public key";
            return std::nullopt;
        }
        case SettingKind::Program:
            if (hasControlOrBlank(value)) return "needs one program name or path, without blanks";
            return std::nullopt;
        case SettingKind::BaseUrlList: {
            // Split by the same stream extraction as in downloadMirrors, so the words checked here
            // are the words used there.
            std::istringstream words{std::string(value)};
            for (std::string word; words >> word;)
                if (!isHttpUrl(word) || hasControlOrBlank(word))
                    return "needs http:// or https:// URLs separated by blanks";
            return std::nullopt;
        }
        case SettingKind::FilePath:
            // Unlike a program name, a path may hold spaces; only control characters are refused.
            for (char c : value)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    return "needs a file path without control characters";
            return std::nullopt;
        case SettingKind::ByteRate:
            if (!parseByteRate(value)) return "needs bytes a second, a whole number with K, M or G after it if wished";
            return std::nullopt;
        case SettingKind::OnOff:
            if (value != "on" && value != "off") return "needs on or off";
            return std::nullopt;
        case SettingKind::ConnectionCount: {
            unsigned number = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
            // Comparing end with the end of the value refuses trailing text: "10x" parses as 10
            // but stops one character early.
            if (error != std::errc() || end != value.data() + value.size() || number < 1 || number > 64)
                return "needs a whole number of connections from 1 to 64";
            return std::nullopt;
        }
        case SettingKind::Milliseconds: {
            unsigned number = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
            if (error != std::errc() || end != value.data() + value.size() || number > 1000)
                return "needs a whole number of milliseconds from 0 to 1000";
            return std::nullopt;
        }
    }
    return "has an unknown kind";
}

// from_chars writes its target only on success, so an empty or unreadable text leaves the fallback
// in place to be returned.
int wholeNumber(const std::string& value, int fallback) {
    std::from_chars(value.data(), value.data() + value.size(), fallback);
    return fallback;
}

}  // namespace

// The fallbacks 20, 100 and 10 in these accessors equal the defaults in LauncherSettings, so
// clearing a setting has the same effect as never setting it.
int partStartSpacingMs(const LauncherSettings& settings) { return wholeNumber(settings.partStartSpacingMs, 20); }

int journalIntervalMs(const LauncherSettings& settings) { return wholeNumber(settings.journalIntervalMs, 100); }

int connectionsPerServer(const LauncherSettings& settings) { return wholeNumber(settings.connectionsPerServer, 10); }

bool deltaUpdates(const LauncherSettings& settings) { return settings.deltaUpdates != "off"; }

std::vector<std::string> downloadMirrors(const LauncherSettings& settings) {
    std::vector<std::string> bases;
    std::istringstream words(settings.downloadMirrors);
    for (std::string word; words >> word;) {
        while (word.size() > 1 && word.back() == '/') word.pop_back();
        bases.push_back(word);
    }
    return bases;
}

std::uint64_t maxDownloadRate(const LauncherSettings& settings) {
    // A cleared setting does not parse and so becomes 0, which means no limit.
    return parseByteRate(settings.maxDownloadRate).value_or(0);
}

LauncherSettings builtInSettings() {
    // Fields not assigned below keep the defaults of the struct: the keys, the runner and the
    // mirrors stay empty.
    LauncherSettings s;
    s.downloadBaseUrl = "http://127.0.0.1:8470";
    s.websiteBaseUrl = "http://127.0.0.1:8470";
    s.accountServiceBaseUrl = "http://127.0.0.1:8470";
    s.gameAuthAddress = "127.0.0.1";
    s.telegramLink = "http://127.0.0.1:8470/community/telegram";
    s.discordLink = "http://127.0.0.1:8470/community/discord";
    s.youtubeLink = "http://127.0.0.1:8470/community/youtube";
    return s;
}

std::span<const SettingDefinition> settingDefinitions() { return kDefinitions; }

// Names match exactly, case included. The pointer leads into the static table, so callers may keep
// it.
const SettingDefinition* findSetting(std::string_view name) {
    for (const auto& definition : kDefinitions)
        if (name == definition.name) return &definition;
    return nullptr;
}

std::optional<std::string> applySetting(LauncherSettings& settings, const SettingDefinition& setting,
                                        std::string_view value) {
    if (!value.empty()) {
        // Returning before the assignment below is what leaves the old value untouched on a bad
        // one.
        if (auto problem = checkValue(setting.kind, value)) return problem;
        if (setting.kind == SettingKind::BaseUrl)
            while (value.size() > 1 && value.back() == '/') value.remove_suffix(1);
    }
    settings.*setting.field = std::string(value);
    return std::nullopt;
}

std::vector<std::string> applySettingsText(LauncherSettings& settings, std::string_view text,
                                           const std::string& fileName) {
    std::vector<std::string> messages;
    // A fresh copy to compare with, as the settings passed in may already have been changed.
    const LauncherSettings builtIn = builtInSettings();
    int lineNumber = 0;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without "\n" was taken whole by the substr above; emptying the text then
        // ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank lines and comments are skipped, so messages give the line number an
        // editor shows.
        ++lineNumber;
        // A UTF-8 byte order mark would otherwise become part of the first name, and that setting
        // would be unknown.
        if (lineNumber == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);

        line = trim(line);
        // Comment signs count only at the start of a line; a "#" further on stays in the value, as
        // a link with a fragment needs.
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        std::string where = fileName + ":" + std::to_string(lineNumber) + ": ";
        // The line splits at its first "=", so a value may contain more of them, such as the
        // padding of a Base64 key.
        auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            messages.push_back(where + "expected \"name = value\"; line ignored");
            continue;
        }
        std::string name(trim(line.substr(0, eq)));
        const SettingDefinition* setting = findSetting(name);
        if (!setting) {
            messages.push_back(where + "unknown setting \"" + name + "\"; line ignored");
            continue;
        }
        if (auto problem = applySetting(settings, *setting, trim(line.substr(eq + 1)))) {
            const std::string& kept = settings.*setting->field;
            bool isBuiltIn = kept == builtIn.*setting->field;
            messages.push_back(where + name + " " + *problem + "; keeping the " + (isBuiltIn ? "built-in" : "earlier") +
                               " value \"" + kept + "\"");
        }
    }
    return messages;
}
