/*
 * Follows a command line through its two stages. parseCommandLine turns the arguments into
 * overrides, a few flags and a settings path, or an error; resolveSettings then lays a settings
 * file and those overrides over the built-in values. Problems come back in the result's `error` or
 * `warnings`. A TempFolder plays the program's folder, so a test decides which settings file is
 * found there.
 */
#include "app/command_line.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {
CommandLine parse(std::vector<std::string> arguments) { return parseCommandLine(arguments); }
}

TEST(ParseCommandLine, TakesSettingsInBothForms) {
    auto line = parse({"--download-base-url", "http://a.example", "--runner=wine", "--discord-link=",
                       "--settings", "/tmp/s.conf", "--version"});
    ASSERT_FALSE(line.error) << *line.error;
    // --settings and --version have fields of their own, so only three of the five options count
    // as overrides. The check also guards the indexing below.
    ASSERT_EQ(line.overrides.size(), 3U);
    EXPECT_STREQ(line.overrides[0].first->name, "download-base-url");
    EXPECT_EQ(line.overrides[0].second, "http://a.example");
    EXPECT_EQ(line.overrides[1].second, "wine");
    // An equals sign with nothing after it still gives a value, the empty one; a bare --runner is
    // an error in the next test.
    EXPECT_EQ(line.overrides[2].second, "");
    EXPECT_EQ(line.settingsFile, "/tmp/s.conf");
    EXPECT_TRUE(line.showVersion);
    EXPECT_FALSE(line.showHelp);
}

// Parsing ends at the first problem: blue would be an unexpected argument itself, but --colour is
// reported before it.
TEST(ParseCommandLine, ReportsTheFirstProblem) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"--colour", "blue"}, "unknown option --colour"},
        {{"--runner"}, "option --runner needs a value"},
        {{"stray"}, "unexpected argument \"stray\""},
        {{"-x"}, "unexpected argument \"-x\""},
    };
    for (const auto& c : cases) {
        auto line = parse(c.arguments);
        ASSERT_TRUE(line.error.has_value()) << c.error;
        EXPECT_EQ(*line.error, c.error);
    }
    EXPECT_TRUE(parse({"-h"}).showHelp);
}

TEST(UsageText, ListsEverySettingAsAnOption) {
    std::string usage = usageText("halvory-launcher");
    // Goes by the definitions, so a setting added there but absent from the usage text fails here.
    for (const auto& setting : settingDefinitions())
        EXPECT_NE(usage.find(std::string("--") + setting.name + " VALUE"), std::string::npos) << setting.name;
    EXPECT_NE(usage.find("--settings FILE"), std::string::npos);
    EXPECT_EQ(versionText(), "halvory-launcher 1.4.7\n");
}

TEST(ResolveSettings, BuiltInThenFileBesideTheProgramThenOptions) {
    TempFolder dir;
    writeFile(dir / "halvory-launcher.conf",
              "download-base-url = http://file.example\nwebsite-base-url = https://web.example\nbogus\n");
    auto resolved = resolveSettings(parse({"--website-base-url", "https://option.example"}), dir.path());
    ASSERT_FALSE(resolved.error);
    EXPECT_EQ(resolved.settings.downloadBaseUrl, "http://file.example");
    EXPECT_EQ(resolved.settings.websiteBaseUrl, "https://option.example");
    EXPECT_EQ(resolved.settings.gameAuthAddress, builtInSettings().gameAuthAddress);
    ASSERT_EQ(resolved.warnings.size(), 1U);
    EXPECT_NE(resolved.warnings[0].find("halvory-launcher.conf:3:"), std::string::npos);
}

TEST(ResolveSettings, ExplicitFileReplacesTheOneBesideTheProgram) {
    TempFolder dir;
    writeFile(dir / "halvory-launcher.conf", "runner = beside\n");
    writeFile(dir / "other.conf", "runner = chosen\n");
    auto resolved = resolveSettings(parse({"--settings", dir / "other.conf"}), dir.path());
    EXPECT_EQ(resolved.settings.runner, "chosen");

    // A missing file is no error when it was not asked for by name; the next test shows that a
    // named one must exist.
    auto noFile = resolveSettings(parse({}), dir / "empty-folder/");
    EXPECT_FALSE(noFile.error);
    EXPECT_EQ(noFile.settings.downloadBaseUrl, builtInSettings().downloadBaseUrl);
}

TEST(ResolveSettings, MissingExplicitFileAndBadOptionValuesAreErrors) {
    TempFolder dir;
    auto missing = resolveSettings(parse({"--settings", dir / "nope.conf"}), dir.path());
    ASSERT_TRUE(missing.error);
    EXPECT_NE(missing.error->find("nope.conf"), std::string::npos);

    // 999 exceeds 255, the most that one part of an IPv4 address can hold.
    auto bad = resolveSettings(parse({"--game-auth-address", "999.1.1.1"}), dir.path());
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(*bad.error, "--game-auth-address needs an IPv4 address such as 203.0.113.7");
}
