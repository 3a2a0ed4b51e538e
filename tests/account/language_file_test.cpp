#include "account/language_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

TEST(LoadLanguage, ReadsTheLanguageLikeAtoiWithCaseFreeNames) {
    struct Case {
        const char* contents;
        LanguageId language;
    } cases[] = {
        {"\xEF\xBB\xBF[settings]\r\nlang = 3\r\n", 3},
        {"[SETTINGS]\nLANG = 5\n", 5},
        {"[settings]\nlang = 5x\n", 5},
        {"[settings]\nlang = x5\n", 0},
        {"[settings]\nlang = 6\n", 6},
        {"[settings]\nlang = 7\n", 0},   // outside the seven languages
        {"[settings]\nlang = -1\n", 0},
        {"[other]\nlang = 4\n", 0},      // key missing: default "0"
        {"", 0},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        writeFile(dir / "lang.ini", c.contents);
        LauncherState state;
        state.ui.language = 2;
        loadLanguage(dir.path(), state);
        EXPECT_EQ(state.ui.language, c.language) << c.contents;
    }
}

TEST(LoadLanguage, MissingFileChangesNothing) {
    TempFolder dir;
    LauncherState state;
    state.ui.language = 2;
    loadLanguage(dir.path(), state);
    EXPECT_EQ(state.ui.language, 2);
}
