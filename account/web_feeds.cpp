/*
 * Polls the website for server status and news and writes the results into LauncherState. A start
 * method counts a task and runs its poll on a detached thread; the poll claims its time slot,
 * makes the request and hands the body to the matching apply function. Those functions check JSON
 * types member by member and apply values as they go, so a faulty answer can leave earlier parts
 * in place. The two feeds keep separate poll times and share the running-task counter.
 */
#include "account/web_feeds.h"

#include "core/detached_threads.h"
#include "net/transport.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace {

using Json = nlohmann::json;

// Any JSON number, cut toward zero and held within 64 bits, or a boolean.
std::optional<std::int64_t> integerMember(const Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end()) return std::nullopt;
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    // Unsigned comes first because is_number_integer() is also true for unsigned values, and one
    // above the signed maximum would not survive that conversion.
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(value);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) {
        double value = std::trunc(it->get<double>());
        if (std::isnan(value)) return std::nullopt;
        // The bound lies just under 2^63 (about 9.22e18), so the cast below stays in range;
        // doubles between the two also become the maximum.
        if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
        if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

std::optional<std::string> textMember(const Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::int32_t clampToInt32(std::int64_t value) {
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// False when a member was missing or mistyped.
bool readServer(const Json& answer, const std::string& suffix, ServerPanel& server, std::int64_t now) {
    auto code = integerMember(answer, ("status" + suffix).c_str());
    // The status name only has to be present as text; the label shown comes from the numeric code.
    if (!code || !textMember(answer, ("status_name" + suffix).c_str())) return false;
    auto timer = integerMember(answer, ("timer" + suffix).c_str());
    if (!timer) return false;
    auto players = integerMember(answer, ("players" + suffix).c_str());
    if (!players) return false;

    switch (*code) {
        case 0:
            server.status.set("Offline");
            server.players.set("");
            break;
        case 1:
            server.status.set("Online:");
            server.players.set(std::to_string(*players));
            break;
        case 2: {
            server.status.set("Maintenance:");
            server.players.set("");
            std::int64_t left = 0;
            // A timer of 1000 at time 400 leaves 600 seconds, and a timer already past gives a
            // negative count. Overflow needs operands of opposite sign, so the sign of the timer
            // tells which end to hold the result at.
            if (__builtin_sub_overflow(*timer, now, &left))
                left = *timer < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
            server.maintenanceSeconds = clampToInt32(left);
            break;
        }
        // An unknown code leaves the panel as it was but still counts as read, so the caller goes
        // on to the next server.
        default:
            break;
    }
    return true;
}

Json parseAnswer(std::string_view body) {
    // Text before the first brace is skipped, but text after the object still fails the parse.
    // Failure yields a discarded value, which the callers' is_object() test turns away.
    return Json::parse(fromFirstBrace(body), nullptr, /*allow_exceptions=*/false);
}

}  // namespace

std::string trimSpaces(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\r\f\v";
    auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(kBlanks);
    return std::string(text.substr(first, last - first + 1));
}

std::string fromFirstBrace(std::string_view text) {
    auto brace = text.find('{');
    return brace == std::string_view::npos ? std::string() : std::string(text.substr(brace));
}

void applyStatusAnswer(LauncherState& state, std::string_view body, std::int64_t now) {
    Json answer = parseAnswer(body);
    if (!answer.is_object()) return;
    if (!readServer(answer, "2", state.servers.second, now)) return;
    readServer(answer, "", state.servers.main, now);
}

bool applyNewsAnswer(LauncherState& state, std::string_view body) {
    if (body.empty()) return false;
    Json answer = parseAnswer(body);
    if (!answer.is_object()) return false;
    auto data = answer.find("data");
    if (data == answer.end() || data->is_null()) return true;
    if (!data->is_array()) return false;

    const std::string newsBase = state.endpoints.websiteBaseUrl.get() + "/news.php?id=";
    std::size_t index = 0;
    for (const Json& item : *data) {
        if (!item.is_object()) return false;
        auto title = textMember(item, "title");
        auto category = textMember(item, "category");
        auto id = textMember(item, "id");
        auto type = textMember(item, "type");
        if (!title || !category || !id || !type) return false;
        // Items past the fifth are still checked, so a broken sixth makes the answer fail although
        // five entries were stored.
        if (index < 5) {
            std::string shownCategory = "[";
            shownCategory += trimSpaces(*category);
            shownCategory += ']';
            // An id of " 12 " ends the link with "id=12". The type is compared untrimmed, so only
            // exactly "Know" gives false.
            NewsEntry entry{trimSpaces(*title), std::move(shownCategory), newsBase + trimSpaces(*id), *type != "Know"};
            state.news.update([&](std::array<NewsEntry, 5>& news) { news[index] = std::move(entry); });
        }
        ++index;
    }
    return true;
}

bool WebFeeds::claim(std::atomic<std::int64_t>& lastPoll) {
    const std::int64_t now = now_();
    std::int64_t last = lastPoll;
    // Zero means no poll yet. After a poll at 1000, 1049 is refused and 1050 passes.
    if (last != 0 && now - last < kFeedIntervalSeconds) return false;
    // A task started meanwhile may have claimed it first.
    return lastPoll.compare_exchange_strong(last, now);
}

void WebFeeds::pollServerStatus() {
    if (!claim(lastStatusPoll_)) return;
    std::string body = transport().request({state_.endpoints.websiteBaseUrl.get() + kServerStatusPath}).body;
    // The clock is read again here, so time spent on the request is not added to the remaining
    // maintenance time.
    applyStatusAnswer(state_, body, now_());
}

void WebFeeds::pollNews(std::atomic<bool>& newsLoaded) {
    if (!claim(lastNewsPoll_)) return;
    // Set before the request and taken back on failure; a retry must still wait for the next slot,
    // because the claim stands.
    newsLoaded = true;
    std::string body = transport().request({state_.endpoints.websiteBaseUrl.get() + kNewsPath}).body;
    if (!applyNewsAnswer(state_, body)) newsLoaded = false;
}

void WebFeeds::startStatusFeed() {
    // Counted before the start, since a quick task could otherwise count itself out first and
    // leave the counter at -1. A refused start is undone below.
    ++running_;
    if (!detachedThreads().start("status feed", [this] {
            pollServerStatus();
            --running_;
        }))
        --running_;
}

void WebFeeds::startNewsFeed(std::shared_ptr<std::atomic<bool>> newsLoaded) {
    ++running_;
    // The captured shared_ptr keeps the flag alive until the task has finished, even if the caller
    // lets go of it.
    if (!detachedThreads().start("news feed", [this, newsLoaded] {
            pollNews(*newsLoaded);
            --running_;
        }))
        --running_;
}
