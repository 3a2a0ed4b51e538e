/*
 * Checks how settings come from text. applySetting takes one value, judges it by the setting's
 * kind and stores it in the field that the definition points to, so one table can name a setting
 * and read its field back. applySettingsText reads "name = value" lines and returns a message for
 * each line it refuses, while good lines still take effect. The rest looks at the built-in values,
 * and at maxDownloadRate, which turns the stored text into a number of bytes.
 */
#include "core/launcher_settings.h"

#include <gtest/gtest.h>

namespace {
const std::string kKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";  // 32 bytes
}

// stored is what the field holds afterwards. A refused value leaves the default of a fresh
// LauncherSettings: "on" for delta-updates, "10" for connections-per-server, empty for the other
// settings refused here. Base URLs lose their trailing slashes, so one ending in "/base//" is kept
// with "/base". "99999999999999G" has the right form but would be about 10^23 bytes, more than 64
// bits hold.
TEST(ApplySetting, AcceptsOnlyValuesOfTheSettingsKind) {
    struct Case {
        const char* name;
        std::string value;
        bool accepted;
        std::string stored;
    } cases[] = {
        {"download-base-url", "http://files.example.org", true, "http://files.example.org"},
        {"download-base-url", "https://files.example.org/base//", true, "https://files.example.org/base"},
        {"download-base-url", "ftp://files.example.org", false, ""},
        {"download-base-url", "http://", false, ""},
        {"website-base-url", "https://example.org/a b", false, ""},
        {"telegram-link", "file:///etc/passwd", false, ""},
        {"telegram-link", "https://t.me/channel/", true, "https://t.me/channel/"},  // links stay as given
        {"game-auth-address", "203.0.113.7", true, "203.0.113.7"},
        {"game-auth-address", "203.0.113.256", false, ""},
        {"game-auth-address", "203.0.113", false, ""},
        {"game-auth-address", "203.0.113.7.1", false, ""},
        {"game-auth-address", "auth.example.org", false, ""},
        {"update-public-key", kKey, true, kKey},
        {"update-public-key", "c2hvcnQ=", false, ""},
        {"list-public-key", "not base64!", false, ""},
        {"runner", "wine", true, "wine"},
        {"runner", "/usr/bin/wine64", true, "/usr/bin/wine64"},
        {"runner", "wine; rm -rf ~", false, ""},
        {"max-download-rate", "2M", true, "2M"},
        {"max-download-rate", "0", true, "0"},
        {"max-download-rate", "2 M", false, ""},
        {"max-download-rate", "2MB", false, ""},
        {"max-download-rate", "-1", false, ""},
        {"max-download-rate", "99999999999999G", false, ""},
        {"delta-updates", "off", true, "off"},
        {"delta-updates", "no", false, "on"},
        {"connections-per-server", "4", true, "4"},
        {"connections-per-server", "0", false, "10"},
        {"connections-per-server", "65", false, "10"},
        {"connections-per-server", "4x", false, "10"},
    };
    for (const auto& c : cases) {
        // Made anew for each case, or a value accepted earlier would hide what a refusal leaves
        // behind.
        LauncherSettings settings;
        const SettingDefinition* setting = findSetting(c.name);
        ASSERT_NE(setting, nullptr) << c.name;
        auto problem = applySetting(settings, *setting, c.value);
        EXPECT_EQ(!problem.has_value(), c.accepted) << c.name << " = " << c.value;
        EXPECT_EQ(settings.*setting->field, c.stored) << c.name << " = " << c.value;
    }
}

TEST(ApplySetting, EmptyValueClears) {
    LauncherSettings settings = builtInSettings();
    // Without a value to begin with, the clearing would prove nothing.
    ASSERT_FALSE(settings.downloadBaseUrl.empty());
    EXPECT_FALSE(applySetting(settings, *findSetting("download-base-url"), ""));
    EXPECT_EQ(settings.downloadBaseUrl, "");
}

TEST(BuiltInSettings, PointAtTheLoopbackDemoOperator) {
    LauncherSettings settings = builtInSettings();
    for (const auto& setting : settingDefinitions()) {
        const std::string& value = settings.*setting.field;
        if (setting.kind == SettingKind::BaseUrl || setting.kind == SettingKind::Link) {
            // rfind from position 0 can only match at the start, so this is a prefix test; a
            // loopback address further along fails.
            EXPECT_EQ(value.rfind("http://127.0.0.1:", 0), 0U) << setting.name;
        }
    }
    EXPECT_EQ(settings.updatePublicKey, "");  // no key is built into the program
    EXPECT_EQ(settings.listPublicKey, "");
}

TEST(ApplySettingsText, ReadsNameValueLinesAndSkipsCommentsAndBlanks) {
    LauncherSettings settings = builtInSettings();
    // The text mixes a byte order mark, CRLF and LF endings, and blanks before a comment and
    // around the equals sign; none of these may end up in a name or a value. A name with nothing
    // after the equals sign clears the setting, while one that isn't mentioned keeps its built-in
    // value.
    auto messages = applySettingsText(settings,
                                      "\xEF\xBB\xBF# operator settings\r\n"
                                      "\r\n"
                                      "download-base-url = http://dl.example.org/\r\n"
                                      "  ; another comment\n"
                                      "runner=wine\n"
                                      "list-public-key = " +
                                          kKey +
                                          "\n"
                                          "discord-link =\n",
                                      "halvory-launcher.conf");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(settings.downloadBaseUrl, "http://dl.example.org");
    EXPECT_EQ(settings.runner, "wine");
    EXPECT_EQ(settings.listPublicKey, kKey);
    EXPECT_EQ(settings.discordLink, "");
    EXPECT_EQ(settings.websiteBaseUrl, builtInSettings().websiteBaseUrl);
}

TEST(ApplySettingsText, NamesFileLineAndKeptValueForEachBadLine) {
    LauncherSettings settings = builtInSettings();
    auto messages = applySettingsText(settings,
                                      "download-base-url = ftp://x\n"
                                      "no equals sign here\n"
                                      "colour = blue\n"
                                      "runner = wine\n"
                                      "runner = two words\n",
                                      "/opt/game/halvory-launcher.conf");
    ASSERT_EQ(messages.size(), 4U);
    EXPECT_EQ(messages[0],
              "/opt/game/halvory-launcher.conf:1: download-base-url needs an http:// or https:// URL; "
              "keeping the built-in value \"http://127.0.0.1:8470\"");
    EXPECT_EQ(messages[1], "/opt/game/halvory-launcher.conf:2: expected \"name = value\"; line ignored");
    EXPECT_EQ(messages[2], "/opt/game/halvory-launcher.conf:3: unknown setting \"colour\"; line ignored");
    EXPECT_EQ(messages[3],
              "/opt/game/halvory-launcher.conf:5: runner needs one program name or path, without blanks; "
              "keeping the earlier value \"wine\"");
    EXPECT_EQ(settings.downloadBaseUrl, builtInSettings().downloadBaseUrl);
    EXPECT_EQ(settings.runner, "wine");
}

// Suffixes are powers of 1024, and a small letter works as well: "500K" is 500 * 1024 = 512000 and
// "2m" is 2 * 1024 * 1024 = 2097152. Empty and "0" both give 0.
TEST(MaxDownloadRate, CountsBytesWithBinarySuffixes) {
    struct Case {
        const char* value;
        std::uint64_t rate;
    } cases[] = {{"", 0}, {"0", 0}, {"1500", 1500}, {"500K", 512000}, {"2m", 2097152}, {"1G", 1073741824}};
    for (const auto& c : cases) {
        LauncherSettings settings;
        settings.maxDownloadRate = c.value;
        EXPECT_EQ(maxDownloadRate(settings), c.rate) << c.value;
    }
}
