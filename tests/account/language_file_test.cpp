/*
 * Checks how lang.ini turns into a language in the launcher state, including odd numbers, missing
 * keys and a missing file.
 */
#include "account/language_file.h"
#include "tests/support/state_printing.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

// Digits count up to the first other character, so "5x" is 5, while "x5" has none and gives 0,
// English.
TEST(LoadLanguage, ReadsTheLanguageLikeAtoiWithCaseFreeNames) {
    struct Case {
        const char* contents;
        Language language;
    } cases[] = {
        {"\xEF\xBB\xBF[settings]\r\nlang = 3\r\n", Language::Turkish},
        {"[SETTINGS]\nLANG = 5\n", Language::Russian},
        {"[settings]\nlang = 5x\n", Language::Russian},
        {"[settings]\nlang = x5\n", Language::English},
        {"[settings]\nlang = 6\n", Language::Chinese},
        {"[settings]\nlang = 7\n", Language::English},  // outside the seven languages
        {"[settings]\nlang = -1\n", Language::English},
        {"[other]\nlang = 4\n", Language::English},  // key missing: default "0"
        {"", Language::English},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        writeFile(dir / "lang.ini", c.contents);
        LauncherState state;
        // French is not the expected result of any row, so a load that left the state alone would
        // fail every case.
        state.ui.language = Language::French;
        loadLanguage(dir.path(), state);
        EXPECT_EQ(state.ui.language, c.language) << c.contents;
    }
}

// Unlike an empty file, which resets the language to English, an absent one keeps the current
// choice.
TEST(LoadLanguage, MissingFileChangesNothing) {
    TempFolder dir;
    LauncherState state;
    state.ui.language = Language::French;
    loadLanguage(dir.path(), state);
    EXPECT_EQ(state.ui.language, Language::French);
}
