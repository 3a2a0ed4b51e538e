/*
 * Checks what the message boxes show and answer by driving them against a scripted dialog, which
 * records the boxes it is given and hands back answers queued beforehand. A test sets the shared
 * language value, calls a notice or a question, then reads back the recorded title, text and
 * buttons. Answers have to be queued before the question that uses them. The text table is also
 * read directly, so a missing translation is found without opening a box.
 */
#include "core/message_boxes.h"
#include "platform/scripted_dialog.h"
#include "tests/support/state_printing.h"

#include <gtest/gtest.h>

namespace {

// The dialog and the language are declared before the boxes because members are built in that
// order and the boxes are constructed from both. A test may change the language afterwards, and
// the next box follows it.
struct Boxes {
    ScriptedDialog dialog{false};
    std::atomic<Language> language{Language::English};
    MessageBoxes boxes{dialog, language};
};

}  // namespace

TEST(MessageBoxes, ShowTheTextOfTheCurrentLanguageUnderOneTitle) {
    Boxes b;
    b.boxes.showMaintenanceMessage();
    b.language = Language::Arabic;
    b.boxes.showMaintenanceMessage();
    b.language = Language::French;
    b.dialog.queueAnswers({true});
    EXPECT_TRUE(b.boxes.confirmRestartCheck());

    auto shown = b.dialog.shown();
    ASSERT_EQ(shown.size(), 3U);
    EXPECT_EQ(shown[0].text, "The game is currently unavailable, data is being updated on the server.");
    EXPECT_EQ(shown[1].text,
              "\xD8\xA7\xD9\x84\xD9\x84\xD8\xB9\xD8\xA8\xD8\xA9 \xD8\xBA\xD9\x8A\xD8\xB1 \xD9\x85\xD8\xAA\xD9\x88"
              "\xD9\x81\xD8\xB1\xD8\xA9 \xD8\xAD\xD8\xA7\xD9\x84\xD9\x8A\xD8\xA7 \xD8\x8C \xD9\x8A\xD8\xAA\xD9\x85 "
              "\xD8\xAA\xD8\xAD\xD8\xAF\xD9\x8A\xD8\xAB \xD8\xA7\xD9\x84\xD8\xA8\xD9\x8A\xD8\xA7\xD9\x86\xD8\xA7"
              "\xD8\xAA \xD8\xB9\xD9\x84\xD9\x89 \xD8\xA7\xD9\x84\xD8\xAE\xD8\xA7\xD8\xAF\xD9\x85.");
    // The French question ends in a no-break space before the question mark.
    EXPECT_EQ(shown[2].text,
              "La verification des fichiers n'est pas terminee, etes-vous sur de vouloir la recommencer\xC2\xA0?");
    for (const auto& box : shown) EXPECT_EQ(box.title, "QUELMAR Launcher");
    EXPECT_EQ(shown[0].buttons, DialogButtons::Ok);
    EXPECT_EQ(shown[2].buttons, DialogButtons::OkCancel);
}

TEST(MessageBoxes, QuestionsAreTrueOnlyForOk) {
    Boxes b;
    // Answers are used up in the order of the questions: false for closing the game, true for disk
    // space, false for the restart.
    b.dialog.queueAnswers({false, true, false});
    EXPECT_FALSE(b.boxes.confirmCloseGame());
    EXPECT_TRUE(b.boxes.confirmDiskSpace());
    EXPECT_FALSE(b.boxes.confirmRestartCheck());
}

TEST(MessageBoxes, OutsideTheSevenLanguagesNoticesAreSilentAndQuestionsCountAsOk) {
    for (int number : {-1, 7, 1000}) {
        Boxes b;
        b.language = static_cast<Language>(number);
        b.boxes.showClientLimitMessage();
        b.boxes.showLoginBlockedMessage();
        EXPECT_TRUE(b.boxes.confirmRestartCheck());
        EXPECT_TRUE(b.boxes.confirmDiskSpace());
        // Nothing was queued and nothing was shown, so the two true answers above came without the
        // dialog being asked.
        EXPECT_TRUE(b.dialog.shown().empty());
    }
}

TEST(MessageTexts, EveryBoxHasATextInEveryLanguage) {
    for (int box = 0; box < kMessageBoxCount; ++box) {
        for (Language language : kLanguages) {
            // The cast relies on the box ids running from 0 to kMessageBoxCount - 1 without gaps.
            const char* text = messageText(static_cast<MessageBoxId>(box), language);
            // This has to stop the test, since building a std::string from a null pointer is
            // undefined.
            ASSERT_NE(text, nullptr);
            EXPECT_GT(std::string(text).size(), 10U) << box << "/" << language;
        }
    }
    EXPECT_STREQ(messageText(MessageBoxId::DiskSpace, Language::Chinese),
                 "\xE6\x96\x87\xE4\xBB\xB6\xE4\xB8\x8A\xE4\xBC\xA0\xE9\x94\x99\xE8\xAF\xAF\xEF\xBC\x9A\xE6\xB2\xA1"
                 "\xE6\x9C\x89\xE7\xA3\x81\xE7\x9B\x98\xE7\xA9\xBA\xE9\x97\xB4\xEF\xBC\x8C\xE9\x87\x8A\xE6\x94\xBE"
                 "\xE7\xA9\xBA\xE9\x97\xB4\xE5\xB9\xB6\xE5\x8D\x95\xE5\x87\xBB\xE7\xA1\xAE\xE5\xAE\x9A\xE6\x88\x96"
                 "\xE5\x8D\x95\xE5\x87\xBB\xE5\x8F\x96\xE6\xB6\x88\xE9\x80\x80\xE5\x87\xBA.");
}

TEST(MessageBoxes, TheGameStartNoticeIsANoticeInEveryLanguage) {
    EXPECT_FALSE(isQuestion(MessageBoxId::GameStartFailed));
    for (Language language : kLanguages) {
        // A new set for each language keeps the recorded list at one box.
        Boxes b;
        b.language = language;
        b.boxes.showGameStartFailedMessage();
        auto shown = b.dialog.shown();
        ASSERT_EQ(shown.size(), 1U) << language;
        EXPECT_EQ(shown[0].title, "QUELMAR Launcher");
        EXPECT_EQ(shown[0].buttons, DialogButtons::Ok);
        EXPECT_EQ(shown[0].text, messageText(MessageBoxId::GameStartFailed, language));
        // Every language names the starter it could not start.
        EXPECT_NE(shown[0].text.find("QuelmarCMD.exe"), std::string::npos) << language;
    }
    EXPECT_EQ(std::string(messageText(MessageBoxId::GameStartFailed, Language::English)),
              "The game cannot be started: QuelmarCMD.exe is missing from the game folder or cannot be run.");
}

TEST(MessageBoxes, AnyBoxByItsId) {
    Boxes b;
    // One answer is enough for two boxes: the question takes the false, and the notice returns
    // true without it.
    b.dialog.queueAnswers({false});
    EXPECT_FALSE(b.boxes.show(MessageBoxId::CloseGame));
    EXPECT_TRUE(b.boxes.show(MessageBoxId::ClientLimit));
    EXPECT_TRUE(b.boxes.appears(MessageBoxId::ClientLimit));
    b.language = static_cast<Language>(9);
    EXPECT_FALSE(b.boxes.appears(MessageBoxId::ClientLimit));
    auto shown = b.dialog.shown();
    // The two calls to show account for both boxes; asking whether a box appears opens none.
    ASSERT_EQ(shown.size(), 2U);
    EXPECT_EQ(shown[0].buttons, DialogButtons::OkCancel);
    EXPECT_EQ(shown[1].buttons, DialogButtons::Ok);
}
