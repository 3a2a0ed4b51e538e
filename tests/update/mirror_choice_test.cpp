#include "update/mirror_choice.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
const auto t0 = MirrorChoice::Clock::time_point{} + 1h;
}

TEST(MirrorChoice, TriesEachServerThenSpreadsTransfersByWhatEachGives) {
    MirrorChoice choice("http://main", {"http://mirror", "http://main"});  // a repeat counts once
    ASSERT_EQ(choice.count(), 2U);
    EXPECT_EQ(choice.pick(SIZE_MAX, t0), 0U);
    EXPECT_EQ(choice.pick(SIZE_MAX, t0), 1U);  // unmeasured: tried next
    // The mirror gives each transfer three times what the main server does.
    choice.report(0, true, 1'000'000, 1s, t0);
    choice.report(1, true, 3'000'000, 1s, t0);
    int onMirror = 0;
    for (int i = 0; i < 8; ++i) onMirror += choice.pick(SIZE_MAX, t0) == 1;
    EXPECT_EQ(onMirror, 6);  // 3 : 1 while their transfers run
}

// Small files take their round trips' time whatever the server gives: they
// neither measure a server nor take its share away.
TEST(MirrorChoice, SmallTransfersMeasureNothingAndUnmeasuredServersShareEvenly) {
    MirrorChoice choice("http://main", {"http://mirror"});
    choice.report(choice.pick(SIZE_MAX, t0), true, 8'000'000, 1s, t0);  // main measured
    choice.report(choice.pick(SIZE_MAX, t0), true, 2'000, 1s, t0);      // the mirror's small file: slow
    int onMirror = 0;
    for (int i = 0; i < 10; ++i) onMirror += choice.pick(SIZE_MAX, t0) == 1;
    EXPECT_EQ(onMirror, 5);
    MirrorChoice unmeasured("http://main", {"http://mirror"});
    onMirror = 0;
    for (int i = 0; i < 10; ++i) onMirror += unmeasured.pick(SIZE_MAX, t0) == 1;
    EXPECT_EQ(onMirror, 5);
}

TEST(MirrorChoice, AFailedServerIsSetAsideLongerEachTimeUnlessItIsTheOnlyOne) {
    MirrorChoice choice("http://main", {"http://mirror"});
    choice.report(choice.pick(SIZE_MAX, t0), true, 1'000'000, 1s, t0);  // main measured
    choice.report(choice.pick(0, t0), false, 0, 1s, t0);                // mirror fails
    EXPECT_EQ(choice.pick(SIZE_MAX, t0 + 1s), 0U);
    EXPECT_EQ(choice.pick(0, t0 + 1s), 1U);   // nothing else left: the failed part tries it anyway
    choice.report(1, false, 0, 1s, t0 + 1s);  // second failure: 4 s aside
    choice.report(0, true, 1'000'000, 1s, t0 + 1s);
    choice.report(0, true, 1'000'000, 1s, t0 + 1s);
    EXPECT_EQ(choice.pick(SIZE_MAX, t0 + 4s), 0U);
    choice.report(0, true, 1'000'000, 1s, t0 + 4s);
    EXPECT_EQ(choice.pick(0, t0 + 6s), 1U);  // back after its rest
    MirrorChoice alone("http://main", {});
    EXPECT_EQ(alone.pick(0, t0), 0U);
}

// A server that asks to wait gets no parts until then while another can
// take them; one set aside for a failure a moment ago still counts as able.
TEST(MirrorChoice, AServerThatAsksToWaitRestsWhileAnotherServes) {
    MirrorChoice choice("http://main", {"http://mirror"});
    choice.report(0, false, 0, 1s, t0);       // the main server failed just now
    EXPECT_TRUE(choice.restFor(1, 60s, t0));  // the main server can take the mirror's parts
    EXPECT_EQ(choice.pick(SIZE_MAX, t0 + 1s), 0U);
    EXPECT_EQ(choice.pick(SIZE_MAX, t0 + 30s), 0U);
    EXPECT_FALSE(choice.restFor(0, 10s, t0));        // both rest: somebody must wait
    EXPECT_EQ(choice.pick(SIZE_MAX, t0 + 61s), 1U);  // its wait is over
}

TEST(MirrorChoice, EachServerAddressesTheTreeBelowItsOwnBase) {
    MirrorChoice choice("http://main:8080", {"https://cdn.example/halvory"});
    EXPECT_EQ(choice.layout(1).gameFile("data\\a b.zip"), "https://cdn.example/halvory/game1/data/a%20b.zip");
    EXPECT_EQ(choice.layout(0).gameFile("a.zip"), "http://main:8080/game1/a.zip");
}
