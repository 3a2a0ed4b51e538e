// Feeds random bytes to the server status and news readers: nothing may
// crash, and whatever they store keeps its form.
#include "account/web_feeds.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Accepts one optional leading minus followed by at least one digit. For "-" start is 1 and equals
// the size, so a lone sign is refused, as is the empty text.
bool isDecimal(const std::string& text) {
    std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    if (start == text.size()) return false;
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// Status and players must fit together: a player count goes with "Online:" alone, and any status
// outside the four listed aborts. An empty status covers a server the answer said nothing usable
// about.
void checkServer(const SharedText& status, const SharedText& players) {
    const std::string s = status.get();
    const std::string p = players.get();
    if (s.empty() || s == "Offline" || s == "Maintenance:") {
        if (!p.empty()) std::abort();
    } else if (s == "Online:") {
        if (!isDecimal(p)) std::abort();
    } else {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The view covers exactly size bytes with no NUL after them, so a reader that runs on to a
    // terminator would leave the buffer.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string base = "https://web.example";
    LauncherState state;
    state.endpoints.websiteBaseUrl.set(base);

    // The last argument is constant, so a given input replays with the same result.
    applyStatusAnswer(state, input, 1'765'000'000);
    checkServer(state.servers.main.status, state.servers.main.players);
    checkServer(state.servers.second.status, state.servers.second.players);

    applyNewsAnswer(state, input);
    for (const auto& entry : state.news.get()) {
        // An empty link marks an unfilled entry, and then nothing else in it may be set; a
        // half-filled entry aborts.
        if (entry.link.empty()) {
            if (!entry.title.empty() || !entry.category.empty() || entry.highlighted) std::abort();
            continue;
        }
        // rfind with position 0 tests the prefix only, so every stored link must stay on the
        // configured site whatever the input held.
        if (entry.link.rfind(base + "/news.php?id=", 0) != 0) std::abort();
        // The length check comes first: front() needs a non-empty text, and a single character
        // could not supply both brackets.
        if (entry.category.size() < 2 || entry.category.front() != '[' || entry.category.back() != ']') std::abort();
        if (trimSpaces(entry.title) != entry.title) std::abort();
    }
    return 0;
}
