#include "account/registry_values.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <limits>

TEST(ReadRegistryText, FailsWithoutTouchingTheOutputWhenAbsentOrTooLong) {
    TempFolder dir;
    UserStore store(dir / "registry.ini");
    std::string out = "unchanged";
    EXPECT_FALSE(readRegistryText(store, "QUELMAR", "GAME_VER", out));
    EXPECT_EQ(out, "unchanged");

    ASSERT_TRUE(writeRegistryText(store, "QUELMAR", "GAME_VER", std::string(1023, 'v')));
    EXPECT_TRUE(readRegistryText(store, "QUELMAR", "GAME_VER", out));
    EXPECT_EQ(out.size(), 1023U);

    out = "unchanged";
    ASSERT_TRUE(writeRegistryText(store, "QUELMAR", "GAME_VER", std::string(1024, 'v')));
    EXPECT_FALSE(readRegistryText(store, "QUELMAR", "GAME_VER", out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_FALSE(readRegistryText(store, "OTHER", "GAME_VER", out));
}

TEST(ParseLeadingInteger, ReadsLikeTheCConversion) {
    struct Case {
        const char* text;
        std::int64_t value;
    } cases[] = {
        {"1700000000", 1700000000},
        {"  42abc", 42},
        {"-7", -7},
        {"+5", 5},
        {"abc", 0},
        {"", 0},
        {"99999999999999999999", std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(parseLeadingInteger(c.text), c.value) << c.text;
}

TEST(LoadRegistryState, FillsLockoutTimeAndGameVersion) {
    TempFolder dir;
    UserStore store(dir / "registry.ini");
    {
        LauncherState state;
        loadRegistryState(store, state);
        EXPECT_EQ(state.session.lastFailedSignIn, 0);
        EXPECT_EQ(state.versions.gameVersion.get(), "");
    }
    store.write("QUELMAR", "bad_login", "1765770000");
    store.write("QUELMAR", "GAME_VER", "3.1");
    LauncherState state;
    loadRegistryState(store, state);
    EXPECT_EQ(state.session.lastFailedSignIn, 1765770000);
    EXPECT_EQ(state.versions.gameVersion.get(), "3.1");

    store.write("QUELMAR", "bad_login", "letters");
    LauncherState otherState;
    otherState.session.lastFailedSignIn = 5;
    loadRegistryState(store, otherState);
    EXPECT_EQ(otherState.session.lastFailedSignIn, 0);
}

TEST(NewestListIssue, IsKeptPerDownloadServerAndNothingWhenUnreadable) {
    TempFolder dir;
    UserStore store(dir / "registry.ini");
    EXPECT_FALSE(readNewestListIssue(store, "http://127.0.0.1:8470"));
    ASSERT_TRUE(writeNewestListIssue(store, "http://127.0.0.1:8470", 1'765'792'800));
    ASSERT_TRUE(writeNewestListIssue(store, "https://dl.example", 1'765'792'801));
    EXPECT_EQ(readNewestListIssue(store, "http://127.0.0.1:8470"), 1'765'792'800);
    EXPECT_EQ(readNewestListIssue(store, "https://dl.example"), 1'765'792'801);
    EXPECT_NE(readFile(dir / "registry.ini").find("list_issued http://127.0.0.1:8470 = 2025-12-15T10:00:00Z"),
              std::string::npos);

    store.write("QUELMAR", "list_issued https://dl.example", "yesterday");
    EXPECT_FALSE(readNewestListIssue(store, "https://dl.example"));
}
