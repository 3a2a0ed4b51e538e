// Built and run under ThreadSanitizer too: any torn or unsynchronised access
// to the shared record is reported there.
#include "core/launcher_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// Two writers keep replacing one text while two readers demand that every value they get equals
// one of the five source texts in full. A mix of two texts, or a length from one with bytes from
// another, would match none of them and fail.
TEST(LauncherStateConcurrency, TextsAreAlwaysReadWhole) {
    LauncherState state;
    // The 4096-byte text needs heap storage while the others are short, so replacing one by
    // another changes both length and storage, which is where a torn read would show.
    const std::vector<std::string> texts = {"Online:", "Maintenance:", "Offline", std::string(4096, 'L'), ""};
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};

    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            // The offset w keeps the writers on different texts at equal i: at i = 0 one stores
            // "Online:" and the other "Maintenance:".
            for (int i = 0; i < 20000; ++i) state.servers.main.status.set(texts[(i + w) % texts.size()]);
        });
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            // Each reader reads a while, however fast the writers finish.
            for (long own = 0; !done || own < 1000; ++own) {
                std::string seen = state.servers.main.status.get();
                bool known = false;
                for (const auto& text : texts) known = known || seen == text;
                // A failed ASSERT returns from this lambda only, so that reader ends and the joins
                // below still complete.
                ASSERT_TRUE(known) << "torn value of " << seen.size() << " bytes";
                (void)state.servers.main.status.is("Offline");
                ++reads;
            }
        });
    for (auto& t : writers) t.join();
    // Set only after the writers are joined, so the readers overlap with all of their writes.
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_GT(reads, 0);
}

// One thread reads the record in a loop, as a frame would, while five others change it, with no
// lock taken around any access here.
TEST(LauncherStateConcurrency, FlagsCountersKeysAndListsNeedNoOuterLock) {
    LauncherState state;
    std::atomic<bool> done{false};
    std::thread frameLoop([&] {
        while (!done) {
            (void)state.progress.meter.get();
            (void)state.progress.total.load();
            (void)state.stops.stopWorkers.load();
            EXPECT_FALSE(wordOf(state.progress.statusKey.load()).empty());
            auto accounts = state.accounts.saved.get();
            // Holds because the writer empties the full list and appends inside one update. Done
            // as two separate calls, a reader could also see the list in between.
            ASSERT_LE(accounts.size(), 2U);
            state.news.read([](const auto& news) { (void)news[0].title.size(); });
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) state.progress.meter.add(3);
        });
    std::thread accounts([&] {
        for (int i = 0; i < 2000; ++i) {
            state.accounts.saved.update([&](auto& list) {
                // Sizes run 1, 2, 1, 2 and so on, so a third account is never stored.
                if (list.size() == 2) list.clear();
                list.push_back(UserAccount{"login" + std::to_string(i), "secret", true, "off", true, false});
            });
            state.news.update([&](auto& news) { news[i % 5].title = std::string(i % 64, 'n'); });
            state.progress.statusKey = kStatusKeys[static_cast<std::size_t>(i) % kStatusKeys.size()];
        }
    });
    for (auto& t : workers) t.join();
    accounts.join();
    state.stops.stopWorkers = true;
    done = true;
    frameLoop.join();
    // 4 threads times 10000 adds of 3 make 120000. An add that was not atomic would lose some and
    // end lower.
    EXPECT_EQ(state.progress.meter.get(), 4U * 10000U * 3U);
}

TEST(LauncherStateConcurrency, ReplaceIfLetsExactlyOneRequestThrough) {
    LauncherState state;
    std::atomic<int> accepted{0};
    std::vector<std::thread> pressers;
    for (int t = 0; t < 8; ++t)
        pressers.emplace_back([&] {
            // The compare and the store must be one step. The first thread finds Idle and leaves
            // Start, so the other seven no longer match and get false; with a separate check, two
            // could both see Idle.
            if (replaceIf(state.session.playState, ActionState::Idle, ActionState::Start)) ++accepted;
        });
    for (auto& t : pressers) t.join();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(state.session.playState, ActionState::Start);
}
