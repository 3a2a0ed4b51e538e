#pragma once

#include "account/account_context.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

inline constexpr const char* kServerStatusPath = "/api/get_game_server_status.php";
inline constexpr const char* kNewsPath = "/api/get_news.php";
inline constexpr std::int64_t kFeedIntervalSeconds = 50;

// Without leading and trailing space, tab, LF, CR, FF and VT.
std::string trimSpaces(std::string_view text);

// The text from its first "{" on; empty when it has none.
std::string fromFirstBrace(std::string_view text);

// Reads a status answer member by member ("status2", "status_name2",
// "timer2", "players2", then the same without the 2) and applies each
// server's values once its four members are read. A missing or mistyped
// member ends the reading; what was applied stays.
void applyStatusAnswer(LauncherState& state, std::string_view body, std::int64_t now);

// Stores the first five entries of a news answer's "data" in state.news.
// True when the answer was whole (or had no "data"); false when it was
// empty, not JSON, or broken somewhere, entries before the fault kept.
bool applyNewsAnswer(LauncherState& state, std::string_view body);

// The server status and news tasks that the server worker starts on every
// cycle. Each makes at most one request per 50 seconds. The program makes
// one and never destroys it; started tasks keep using it.
class WebFeeds {
public:
    explicit WebFeeds(LauncherState& state, SecondsClock now = systemSeconds) : state_(state), now_(std::move(now)) {}

    void pollServerStatus();
    void pollNews(std::atomic<bool>& newsLoaded);

    // The server worker's hooks: each runs its task on a detached thread.
    void startStatusFeed();
    void startNewsFeed(std::shared_ptr<std::atomic<bool>> newsLoaded);

    // Tasks started and not yet returned.
    int runningTasks() const { return running_; }

private:
    // Claims the request slot of a task; false while its 50 seconds run.
    bool claim(std::atomic<std::int64_t>& lastPoll);

    LauncherState& state_;
    SecondsClock now_;
    std::atomic<std::int64_t> lastStatusPoll_{0};
    std::atomic<std::int64_t> lastNewsPoll_{0};
    std::atomic<int> running_{0};
};
