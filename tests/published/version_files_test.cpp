/*
 * Checks the small one-value files for maintenance and versions, whose content is taken literally
 * with no trimming or case folding.
 */
#include "published/version_files.h"

#include <gtest/gtest.h>

TEST(VersionFiles, OnlyTheExactWordTrueAnnouncesMaintenance) {
    for (bool on : {true, false}) EXPECT_EQ(announcesMaintenance(maintenanceFileText(on)), on);
    EXPECT_EQ(maintenanceFileText(true), "true");
    EXPECT_EQ(maintenanceFileText(false), "false");
    // Even a trailing line feed turns the announcement off, so whoever writes this file must not
    // add one.
    for (const char* text : {"True", "true\n", " true", "1", "yes", ""})
        EXPECT_FALSE(announcesMaintenance(text)) << text;
}

TEST(VersionFiles, AVersionIsTheWholeFile) {
    for (const char* version : {"1.4.8", "2026 winter", "1"}) EXPECT_EQ(versionIn(versionFileText(version)), version);
    EXPECT_EQ(versionIn("1.4.8\n"), "1.4.8\n");  // compared as it is, so a line end is part of it
}

TEST(VersionFiles, AVersionFitsAFileAndAStatementLine) {
    // An empty problem means the version is usable. Bytes above 0x7f pass, so UTF-8 text is
    // allowed, while a line break would split the statement's version line.
    struct Case {
        const char* version;
        const char* problem;
    } cases[] = {
        {"1.4.8", ""},
        {"2026 winter \xc3\xa9", ""},
        {"", "is empty"},
        {"1.4\n", "holds a control character"},
        {"1.4\r", "holds a control character"},
        {"1\t4", "holds a control character"},
        {"1\x7f", "holds a control character"},
    };
    for (const auto& c : cases) EXPECT_EQ(versionProblem(c.version), c.problem) << c.version;
}
