/*
 * Checks that a message box can be open without holding up the frame thread, which here is the
 * test's own. ask has the box shown on another thread and keeps the callback; deliverAnswers,
 * called at each frame, runs it once an answer is in. Only one box may be open at a time, and a
 * request made meanwhile is dropped, not queued. In two cases the callback runs before ask
 * returns: when the language has no texts, and when no thread can be had.
 */
#include "core/message_boxes_frame_thread.h"
#include "platform/scripted_dialog.h"
#include "tests/support/eventually.h"
#include "tests/support/held_dialog.h"
#include "tests/support/state_printing.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The callback from record writes into this object through its pointer, so the object must outlive
// any question still open.
struct Answers {
    std::vector<bool> seen;
    std::function<void(bool)> record() {
        return [this](bool ok) { seen.push_back(ok); };
    }
};

}  // namespace

TEST(FrameThreadBoxes, AQuestionIsShownOnItsOwnThreadAndItsAnswerActedOnAtALaterFrame) {
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        HeldDialog dialog;
        std::atomic<Language> language{Language::French};
        MessageBoxes boxes{dialog, language};
        JoinedThreads threads;
        FrameThreadBoxes asked{boxes, threads.start()};
        Answers answers;

        EXPECT_TRUE(asked.ask(MessageBoxId::RestartCheck, answers.record()));
        // Another thread shows the box, so the count is polled; dialog.last() has something to
        // tell only after that.
        ASSERT_TRUE(eventually([&] { return dialog.shownCount() == 1; }));
        EXPECT_NE(dialog.lastThread(), std::this_thread::get_id());
        EXPECT_EQ(dialog.last().title, "QUELMAR Launcher");
        EXPECT_EQ(dialog.last().text, messageText(MessageBoxId::RestartCheck, Language::French));
        EXPECT_EQ(dialog.last().buttons, DialogButtons::OkCancel);

        // Frames go on while the player reads: each returns at once and acts on nothing.
        for (int frame = 0; frame < 5; ++frame) asked.deliverAnswers();
        EXPECT_TRUE(asked.open());
        EXPECT_TRUE(answers.seen.empty());

        dialog.answer(ok);
        // The poll itself has to call deliverAnswers, since the answer is acted on inside that
        // call.
        ASSERT_TRUE(eventually([&] {
            asked.deliverAnswers();
            return !answers.seen.empty();
        }));
        EXPECT_EQ(answers.seen, std::vector<bool>{ok});
        EXPECT_FALSE(asked.open());
        asked.deliverAnswers();
        EXPECT_EQ(answers.seen.size(), 1U);  // once
    }
}

TEST(FrameThreadBoxes, WhileABoxIsOpenNoOtherIsShown) {
    HeldDialog dialog;
    std::atomic<Language> language{Language::English};
    MessageBoxes boxes{dialog, language};
    JoinedThreads threads;
    FrameThreadBoxes asked{boxes, threads.start()};
    Answers answers;
    bool limitDone = false;

    asked.showClientLimitMessage();
    ASSERT_TRUE(eventually([&] { return dialog.shownCount() == 1; }));
    EXPECT_EQ(dialog.last().buttons, DialogButtons::Ok);
    EXPECT_EQ(dialog.last().text, messageText(MessageBoxId::ClientLimit, Language::English));
    // Refused with false. The refusal of confirmRestartCheck shows only in the thread count and in
    // the callback that never runs.
    EXPECT_FALSE(asked.ask(MessageBoxId::RestartCheck, answers.record()));
    asked.confirmRestartCheck([&] { answers.seen.push_back(true); });
    EXPECT_EQ(threads.started.size(), 1U);

    dialog.answer(true);
    ASSERT_TRUE(eventually([&] {
        asked.deliverAnswers();
        return !asked.open();
    }));
    // The dropped requests must not come up now that the first box is gone.
    EXPECT_EQ(dialog.shownCount(), 1U);
    EXPECT_TRUE(answers.seen.empty());

    // The turn is over: the next box is shown.
    EXPECT_TRUE(asked.ask(MessageBoxId::ClientLimit, [&](bool ok) { limitDone = ok; }));
    ASSERT_TRUE(eventually([&] { return dialog.shownCount() == 2; }));
    dialog.answer(true);
    ASSERT_TRUE(eventually([&] {
        asked.deliverAnswers();
        return limitDone;
    }));
}

TEST(FrameThreadBoxes, CancelOnTheRestartQuestionDoesNothing) {
    HeldDialog dialog;
    std::atomic<Language> language{Language::German};
    MessageBoxes boxes{dialog, language};
    JoinedThreads threads;
    FrameThreadBoxes asked{boxes, threads.start()};
    int restarts = 0;
    for (bool ok : {false, true}) {
        asked.confirmRestartCheck([&] { ++restarts; });
        // One dialog serves both rounds, so its count goes on: 1 for the box that gets Cancel, 2
        // for the one that gets OK.
        ASSERT_TRUE(eventually([&] { return dialog.shownCount() == (ok ? 2U : 1U); }));
        dialog.answer(ok);
        ASSERT_TRUE(eventually([&] {
            asked.deliverAnswers();
            return !asked.open();
        }));
        EXPECT_EQ(restarts, ok ? 1 : 0);
    }
}

TEST(FrameThreadBoxes, OutsideTheSevenLanguagesAQuestionCountsAsOkAtOnce) {
    ScriptedDialog dialog{false};
    // A value with no language behind it, which takes a cast to make.
    std::atomic<Language> language{static_cast<Language>(7)};
    MessageBoxes boxes{dialog, language};
    JoinedThreads threads;
    FrameThreadBoxes asked{boxes, threads.start()};
    Answers answers;
    EXPECT_TRUE(asked.ask(MessageBoxId::RestartCheck, answers.record()));
    // Already there without deliverAnswers, as no box was opened.
    EXPECT_EQ(answers.seen, std::vector<bool>{true});
    asked.showClientLimitMessage();
    EXPECT_FALSE(asked.open());
    EXPECT_TRUE(threads.started.empty());
    EXPECT_TRUE(dialog.shown().empty());
}

TEST(FrameThreadBoxes, WithoutAThreadTheBoxIsShownInPlace) {
    ScriptedDialog dialog;
    // Cancel, so that the answer seen must come from the dialog; a question that is never shown
    // counts as OK.
    dialog.queueAnswers({false});
    std::atomic<Language> language{Language::English};
    MessageBoxes boxes{dialog, language};
    JoinedThreads threads;
    threads.refuse = true;
    FrameThreadBoxes asked{boxes, threads.start()};
    Answers answers;
    EXPECT_TRUE(asked.ask(MessageBoxId::RestartCheck, answers.record()));
    // ask waits for the answer here and runs the callback itself, so no deliverAnswers is needed.
    EXPECT_EQ(answers.seen, std::vector<bool>{false});
    EXPECT_FALSE(asked.open());
    ASSERT_EQ(dialog.shown().size(), 1U);
}
