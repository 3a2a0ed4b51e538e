/*
 * Turns textual settings into calls on the operator server. Commands::apply picks a branch by
 * name, takes the value apart with the small parsers here and passes the result on. Bad text is
 * reported by throwing std::invalid_argument through bad(). Publish options, the two server states
 * and the news are kept between calls, because later settings build on them; so the order of
 * settings matters, and publish options affect only a publish that comes after them.
 */
#include "tools/operator_server/commands.h"

#include "published/tree_paths.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace operator_server {

namespace {

// Marked noreturn so that callers can use it as the last branch of a check without returning a
// value afterwards.
[[noreturn]] void bad(const std::string& text) { throw std::invalid_argument(text); }

// Accepts what stoll does, including leading blanks and a sign, but nothing after the digits.
// Empty text and numbers beyond 64 bits make stoll throw, which is turned into the same message as
// other bad text.
std::int64_t toInteger(const std::string& text, const std::string& what) {
    std::size_t used = 0;
    std::int64_t value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        bad(what + ": not a number: '" + text + "'");
    }
    // stoll stops quietly at the first foreign character: "12x" gives 12 with used = 2, while the
    // size is 3.
    if (used != text.size()) bad(what + ": not a number: '" + text + "'");
    return value;
}

// Parses as signed first so that "-1" is refused instead of wrapping to a huge count. The largest
// accepted value is therefore that of a signed 64-bit integer.
std::uint64_t toCount(const std::string& text, const std::string& what) {
    std::int64_t value = toInteger(text, what);
    if (value < 0) bad(what + ": must not be negative");
    return static_cast<std::uint64_t>(value);
}

// Splits at the first separator only: "a=b=c" gives "a" and "b=c". Either side may come out empty;
// callers that mind must check.
std::pair<std::string, std::string> splitAt(const std::string& text, char separator, const std::string& what) {
    auto at = text.find(separator);
    if (at == std::string::npos) bad(what + ": expected '" + std::string(1, separator) + "' in '" + text + "'");
    return {text.substr(0, at), text.substr(at + 1)};
}

// Binary mode keeps the bytes exactly as they are on disk. A file that cannot be opened counts as
// a bad value, like any other mistake in a setting.
std::string readLocalFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) bad("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// "online:PLAYERS", "maintenance:SECONDS_FROM_NOW", "offline" or "code:N".
GameServerStatus parseStatus(const std::string& text) {
    auto colon = text.find(':');
    // Without a colon, substr(0, npos) takes the whole text as the kind.
    std::string kind = text.substr(0, colon);
    std::string arg = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    GameServerStatus status;
    if (kind == "online") {
        status.code = 1;
        status.players = arg.empty() ? 0 : toInteger(arg, "status");
    } else if (kind == "maintenance") {
        status.code = 2;
        // The end time is fixed when the setting is parsed: "maintenance:90" ends 90 seconds from
        // then, and without a number it ends after an hour.
        status.maintenanceEnd = nowSeconds() + (arg.empty() ? 3600 : toInteger(arg, "status"));
    } else if (kind == "offline") {
        status.code = 0;
    } else if (kind == "code") {
        // Has no default: a missing number reaches toInteger as empty text and is refused.
        status.code = static_cast<int>(toInteger(arg, "status"));
    } else {
        bad("status: expected online, maintenance, offline or code, not '" + kind + "'");
    }
    return status;
}

}  // namespace

// Cuts the text at commas first, then reads the first part as KIND[:ARG] and the rest as
// modifiers. "stall:1000,times=2" becomes a stall with 1000 whose count is then set to 2. As
// commas are cut first, no argument can contain one, not even a redirect location.
Fault parseFault(const std::string& text) {
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        auto comma = text.find(',', start);
        // For the last part comma is npos, and substr limits the oversized length to the end of
        // the text. Even empty text yields one part, so parts[0] below exists.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    auto colon = parts[0].find(':');
    std::string kind = parts[0].substr(0, colon);
    // Tells "stall", which takes the default, from "stall:", whose empty argument is refused as
    // not a number.
    bool hasArg = colon != std::string::npos;
    std::string arg = hasArg ? parts[0].substr(colon + 1) : std::string();

    Fault fault;
    if (kind == "stall") {
        fault = Fault::stall(hasArg ? toCount(arg, "stall") : 0);
    } else if (kind == "hang") {
        fault = Fault::hang();
    } else if (kind == "reset") {
        fault = Fault::reset(hasArg ? toCount(arg, "reset") : 0);
    } else if (kind == "wrong-length") {
        // Read as a signed number, since a difference in length may go either way; the same holds
        // for wrong-total.
        fault = Fault::wrongLength(hasArg ? toInteger(arg, "wrong-length") : 1);
    } else if (kind == "wrong-total") {
        fault = Fault::wrongTotal(hasArg ? toInteger(arg, "wrong-total") : 1);
    } else if (kind == "ignore-ranges") {
        fault = Fault::ignoreRanges();
    } else if (kind == "error") {
        std::int64_t status = hasArg ? toInteger(arg, "error") : 500;
        // Checked on the 64-bit value, before the cast to int could change it.
        if (status < 100 || status > 999) bad("error: status out of range");
        fault = Fault::errorPage(static_cast<int>(status));
    } else if (kind == "endless") {
        fault = Fault::endless();
    } else if (kind == "rate") {
        // The one kind with a numeric argument but no default.
        if (!hasArg) bad("rate: needs bytes per second");
        fault = Fault::rateLimit(toCount(arg, "rate"));
    } else if (kind == "redirect") {
        // "redirect:STATUS:LOCATION"; the location keeps its own colons.
        auto [status, location] = splitAt(arg, ':', "redirect");
        // For "302:/a:b" the status is "302" and the location "/a:b". A redirect without an
        // argument has already failed in splitAt, which finds no colon in the empty text.
        std::int64_t code = toInteger(status, "redirect");
        if (code < 300 || code > 399 || location.empty()) bad("redirect: expected a 3xx status and a location");
        fault = Fault::redirect(static_cast<int>(code), location);
    } else {
        bad("unknown fault '" + kind + "'");
    }

    // Modifiers come after the kind in any order and overwrite fields of the finished fault, so a
    // repeated one counts with its last value.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        auto [name, value] = splitAt(parts[i], '=', "fault");
        if (name == "times")
            fault.count = static_cast<int>(toCount(value, "times"));
        else if (name == "after")
            fault.skip = static_cast<int>(toCount(value, "after"));
        else if (name == "method")
            fault.method = value;
        else
            bad("fault: unknown modifier '" + name + "'");
    }
    return fault;
}

// Lets main decide whether an option consumes the next argument. Unknown names count as taking a
// value and are refused later by apply.
bool Commands::takesValue(const std::string& name) { return name != "clear-faults" && name != "clear-news"; }

// Kept in step by hand with the names in apply, parseStatus and parseFault; a new setting needs a
// line here too.
const char* Commands::help() {
    return "Settings (options --NAME VALUE; while running, lines NAME VALUE on standard input):\n"
           "  serve DIR                 serve the tree halvory-publish wrote into DIR from disk\n"
           "                            (what the settings below set comes first)\n"
           "  publish DIR               publish a game folder in memory: file list, one zip per file\n"
           "  unpacked NAME             serve this file of the next publish as it is (repeatable)\n"
           "  entry-names relative|base name zip entries by relative path (default) or base name\n"
           "  game-version TEXT         /update/game_version.dat\n"
           "  launcher-version TEXT     /update/launcher_version.dat\n"
           "  launcher FILE             serve FILE as /update/Launcher.exe (signed)\n"
           "  maintenance on|off        /update/is_update.dat \"true\" or \"false\"\n"
           "  file PATH=FILE            serve the bytes of FILE at PATH\n"
           "  answer PATH=TEXT          answer PATH with TEXT as it is (e.g. malformed JSON)\n"
           "  signature launcher|list=valid|wrong|missing\n"
           "  account LOGIN:PASSWORD    an account the sign-in accepts (repeatable)\n"
           "  status main|new=online:PLAYERS|maintenance:SECONDS_LEFT|offline|code:N\n"
           "  news TITLE|CATEGORY|ID|TYPE   append a news entry (clear-news empties the list)\n"
           "  fault PATTERN=FAULT       PATTERN a path or a prefix ending in '*'; FAULT one of\n"
           "                            stall[:BYTES] hang reset[:BYTES] wrong-length[:DELTA]\n"
           "                            ignore-ranges wrong-total[:DELTA] error[:STATUS] rate:BYTES_PER_SECOND "
           "endless\n"
           "                            redirect:STATUS:LOCATION,\n"
           "                            then optionally ,times=N ,after=N ,method=GET|HEAD|POST\n"
           "  clear-faults\n";
}

// The value is ignored by the two clear settings. Values are parsed before the server is called,
// so text that is refused does not reach it.
void Commands::apply(const std::string& name, const std::string& value) {
    if (name == "serve") {
        server_.serveTree(value);
    } else if (name == "publish") {
        // Uses the options collected so far; they are not reset afterwards, so a second publish
        // starts from the same ones.
        server_.publishGame(value, publish_);
    } else if (name == "unpacked") {
        publish_.unpacked.push_back(value);
    } else if (name == "entry-names") {
        if (value != "relative" && value != "base") bad("entry-names: relative or base");
        // The check above matters: without it a misspelt word would silently mean relative.
        publish_.entryBaseNames = value == "base";
    } else if (name == "game-version") {
        server_.setGameVersion(value);
    } else if (name == "launcher-version") {
        server_.setLauncherVersion(value);
    } else if (name == "launcher") {
        // The file is read now and its bytes handed over, so later edits on disk show only after
        // the setting is given again.
        server_.setFile(servedPathOf(kTreeLauncher), readLocalFile(value));
    } else if (name == "maintenance") {
        if (value != "on" && value != "off") bad("maintenance: on or off");
        server_.setMaintenance(value == "on");
    } else if (name == "file") {
        // The first '=' ends the served path, so that path cannot contain one, but the local file
        // name can.
        auto [path, local] = splitAt(value, '=', "file");
        server_.setFile(path, readLocalFile(local));
    } else if (name == "answer") {
        auto [path, text] = splitAt(value, '=', "answer");
        server_.setAnswer(path, text);
    } else if (name == "signature") {
        auto [which, mode] = splitAt(value, '=', "signature");
        if (which != "launcher" && which != "list") bad("signature: launcher or list");
        // Valid is the starting value, so the chain below only has to set the other two modes and
        // refuse unknown words.
        SignatureMode m = SignatureMode::Valid;
        if (mode == "wrong")
            m = SignatureMode::Wrong;
        else if (mode == "missing")
            m = SignatureMode::Missing;
        else if (mode != "valid")
            bad("signature: valid, wrong or missing");
        server_.setSignatureMode(which == "launcher" ? SignedFile::Launcher : SignedFile::FileList, m);
    } else if (name == "account") {
        // The login ends at the first colon; the password may contain more of them.
        auto [login, password] = splitAt(value, ':', "account");
        server_.addAccount(login, password);
    } else if (name == "status") {
        // "main=online:12" splits into "main" and "online:12", which parseStatus turns into code 1
        // with 12 players.
        auto [which, state] = splitAt(value, '=', "status");
        if (which != "main" && which != "new") bad("status: main or new");
        (which == "main" ? main_ : second_) = parseStatus(state);
        // The server takes both states at once, which is why the one not named here has to be
        // remembered.
        server_.setServerStatus(main_, second_);
    } else if (name == "news") {
        // Cuts at every bar and keeps empty fields. "A|B|7|x" gives the four required fields; a
        // title that contains a bar gives five and is refused.
        std::vector<std::string> fields;
        for (std::size_t start = 0;;) {
            auto bar = value.find('|', start);
            fields.push_back(value.substr(start, bar - start));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        if (fields.size() != 4) bad("news: TITLE|CATEGORY|ID|TYPE");
        news_.push_back({fields[0], fields[1], fields[2], fields[3]});
        // Hands over the whole list again, not just the new entry.
        server_.setNews(news_);
    } else if (name == "clear-news") {
        news_.clear();
        server_.setNews(news_);
    } else if (name == "fault") {
        auto [pattern, kind] = splitAt(value, '=', "fault");
        server_.addFault(pattern, parseFault(kind));
    } else if (name == "clear-faults") {
        server_.clearFaults();
    } else {
        bad("unknown setting '" + name + "'");
    }
}

}  // namespace operator_server
