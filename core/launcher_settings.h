#pragma once

#include "core/launcher_files.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What an operator configures: where its servers are, the links the launcher
// shows, the keys its releases are signed with, and how games are started.
struct LauncherSettings {
    std::string downloadBaseUrl;
    std::string websiteBaseUrl;
    std::string accountServiceBaseUrl;
    std::string gameAuthAddress;
    std::string telegramLink;
    std::string discordLink;
    std::string youtubeLink;
    std::string updatePublicKey;              // Base64 of a 32-byte Ed25519 key
    std::string listPublicKey;                // Base64 of a 32-byte Ed25519 key
    std::string runner;                       // program put in front of game commands, e.g. "wine"
    std::string partStartSpacingMs = "20";    // pause between two part transfer starts
    std::string journalIntervalMs = "100";    // between syncs of finished parts; 0: no journal
    std::string downloadMirrors;              // base URLs serving the game files as well, blank-separated
    std::string caFile;                       // PEM bundle of the operator's own certificate authority
    std::string maxDownloadRate;              // bytes a second for all parts together, "2M"; empty or 0: no limit
    std::string deltaUpdates = "on";          // large files assembled from held and fetched chunks
    std::string connectionsPerServer = "10";  // HTTP/1.1 transfers at once to one server
};

// The part start spacing as a number; the setting only ever holds 0 to 1000.
int partStartSpacingMs(const LauncherSettings& settings);
// The same for the journal interval.
int journalIntervalMs(const LauncherSettings& settings);
// The download rate limit in bytes a second (K, M and G are 1024, 1024² and
// 1024³); 0 for none.
std::uint64_t maxDownloadRate(const LauncherSettings& settings);
// The HTTP/1.1 connections per server as a number; the setting only ever holds 1 to 64.
int connectionsPerServer(const LauncherSettings& settings);
// Whether delta updates are on (the setting is "on" or "off"; empty: on).
bool deltaUpdates(const LauncherSettings& settings);
// The mirrors' base URLs, in the order given.
std::vector<std::string> downloadMirrors(const LauncherSettings& settings);

enum class SettingKind {
    BaseUrl,
    Link,
    Ipv4Address,
    PublicKey,
    Program,
    Milliseconds,
    ByteRate,
    FilePath,
    BaseUrlList,
    OnOff,
    ConnectionCount
};

struct SettingDefinition {
    const char* name;  // kebab case, as in the settings file and on the command line
    std::string LauncherSettings::*field;
    SettingKind kind;
    const char* description;
};

// The loopback demo operator.
LauncherSettings builtInSettings();

std::span<const SettingDefinition> settingDefinitions();
const SettingDefinition* findSetting(std::string_view name);

// Checks value for the setting's kind and stores it (base URLs lose a
// trailing "/"). An empty value clears the setting. On a bad value nothing
// changes and the reason is returned.
std::optional<std::string> applySetting(LauncherSettings& settings, const SettingDefinition& setting,
                                        std::string_view value);

// Applies a settings file's text ("name = value" lines, "#" comments). Bad
// lines are skipped; each yields a message naming the file, the line and the
// value kept.
std::vector<std::string> applySettingsText(LauncherSettings& settings, std::string_view text,
                                           const std::string& fileName);
