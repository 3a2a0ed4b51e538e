#include "app/stall_watch.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(StallWatch, GivesUpInAnyPhaseAfterTheLimitWithoutMovement) {
    struct Look {
        int atSeconds;
        std::uint64_t meter;
        StatusKey key;
        bool asking;
        bool stalled;
    };
    struct Case {
        const char* name;
        std::vector<Look> looks;
    } cases[] = {
        {"a list that never comes", {{5, 0, StatusKey::CheckUpdate, false, false}, {11, 0, StatusKey::CheckUpdate, false, true}}},
        {"a size request that never answers",
         {{2, 700, StatusKey::CheckFiles, false, false}, {9, 700, StatusKey::CheckFiles, false, false},
          {13, 700, StatusKey::CheckFiles, false, true}}},
        {"a stalled download", {{4, 10, StatusKey::DownloadFiles, false, false}, {15, 10, StatusKey::DownloadFiles, false, true}}},
        {"a stuck unpacking", {{1, 0, StatusKey::UnpackingFiles, false, false}, {12, 0, StatusKey::UnpackingFiles, false, true}}},
        {"bytes keep coming",
         {{6, 1, StatusKey::DownloadFiles, false, false}, {12, 2, StatusKey::DownloadFiles, false, false},
          {18, 3, StatusKey::DownloadFiles, false, false}}},
        {"each phase change counts",
         {{8, 0, StatusKey::CheckFiles, false, false}, {16, 0, StatusKey::DownloadFiles, false, false},
          {24, 0, StatusKey::UnpackingFiles, false, false}}},
        {"a question is waiting for its answer",
         {{9, 0, StatusKey::CheckFiles, true, false}, {30, 0, StatusKey::CheckFiles, true, false},
          {40, 0, StatusKey::CheckFiles, false, false}, {51, 0, StatusKey::CheckFiles, false, true}}},
        {"once given up, it starts again",
         {{11, 0, StatusKey::CheckUpdate, false, true}, {12, 0, StatusKey::CheckUpdate, false, false},
          {22, 0, StatusKey::CheckUpdate, false, true}}},
    };
    const auto start = StallWatch::Clock::time_point{} + 1h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StallWatch watch(10s, start, 0, StatusKey::CheckUpdate);
        for (const auto& look : c.looks)
            EXPECT_EQ(watch.stalled(look.meter, look.key, look.asking, start + std::chrono::seconds(look.atSeconds)),
                      look.stalled)
                << "at " << look.atSeconds << " s";
    }
}
