/*
 * Turns the argument vector into one Command: a publish, a key to make, a call for help, or an
 * error with its text. Parsing runs in two steps. A loop first sorts the arguments into a map of
 * values and a map of flags, checking only names, missing values and repeats; the code after it
 * gives the collected strings their meaning and range checks. The first problem found ends the
 * parse, and nothing is printed here: the caller decides where the text goes. A new option needs
 * an entry in one of the two tables, a reader in the second step and a line in the usage text.
 */
#include "command_line.h"

#include "tools/publisher/duration_text.h"
#include "tools/publisher/size_text.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>

namespace {

// Options that take a value, and whether they may be given more than once.
const std::map<std::string, bool> kValued = {
    {"game", false},        {"out", false},      {"list-key", false},         {"game-version", false},
    {"unpacked", true},     {"launcher", false}, {"launcher-version", false}, {"launcher-key", false},
    {"maintenance", false}, {"jobs", false},     {"make-key", false},         {"keep-for", false},
    {"expires", false},     {"state", false},    {"chunk-above", false},
};
// Options that stand alone. They are matched only without "=", so "--quiet=1" ends as an unknown
// option instead of being read as a yes or no.
const char* const kFlags[] = {"dry-run", "rehash", "quiet", "help", "no-archives"};

}  // namespace

// One string literal, so the pointer stays valid for the whole run and the caller frees nothing.
// The defaults and units named in it are plain text, not derived from the parser, and have to be
// kept in step with it by hand.
const char* usageText() {
    return "Usage: halvory-publish --game DIR --out DIR --list-key FILE [options]\n"
           "       halvory-publish --make-key FILE\n"
           "Writes the static tree the launcher reads from a game folder; upload it as it\n"
           "is or serve it from any web server. A second run writes only what changed, and\n"
           "a tree being served may be published into: launchers see the old release or\n"
           "the new one whole.\n"
           "  --game DIR               the game folder, as players are to have it\n"
           "  --out DIR                the tree to write (made when missing)\n"
           "  --list-key FILE          Ed25519 private key (PEM) that signs the file list\n"
           "  --game-version TEXT      update/game_version.dat; needed the first time. A new\n"
           "                           version makes every launcher check every file at its\n"
           "                           next start; under the same version launchers fetch\n"
           "                           the files whose list lines changed\n"
           "  --unpacked NAME          serve this file as it is instead of zipped (repeatable)\n"
           "  --launcher FILE          a new launcher, served as update/Launcher.exe, signed\n"
           "  --launcher-version TEXT  its version, update/launcher_version.dat\n"
           "  --launcher-key FILE      Ed25519 private key (PEM) that signs launcher releases\n"
           "  --maintenance on|off     update/is_update.dat (default: as it is; off at first)\n"
           "  --keep-for TIME          how long files an older list named stay after a newer\n"
           "                           list replaced it, for launchers still downloading:\n"
           "                           7d, 12h, 90m, 3600s or seconds (default 7d). What the\n"
           "                           live list and the two before it name always stays\n"
           "  --expires TIME           how long the signed list stays valid: launchers refuse\n"
           "                           it afterwards, so publish again before then (default\n"
           "                           30d; 0: never). An unchanged publish renews it once\n"
           "                           half of that time has passed\n"
           "  --chunk-above SIZE       game files of this size or more also get a chunk pack\n"
           "                           in chunks/, listed in the signed chunks.dat, so that\n"
           "                           launchers fetch only the chunks they miss: bytes or\n"
           "                           512K, 16M, 2G (default 16M; 0 or off: none)\n"
           "  --no-archives            the chunk store alone: no zips or files as they are in\n"
           "                           game1/ for new content, no packs of large files of their\n"
           "                           own. Launchers that know nothing of the store cannot\n"
           "                           install such a release\n"
           "  --state DIR              where the publisher keeps what it read and wrote, never\n"
           "                           inside --out (default: ~/.local/share/halvory-publish/\n"
           "                           one folder per tree)\n"
           "  --jobs N                 packing threads (default: one per core)\n"
           "  --dry-run                list what would change and write nothing\n"
           "  --rehash                 read every file, even one that looks unchanged\n"
           "  --quiet                  no progress bar\n"
           "  --make-key FILE          make an Ed25519 private key in FILE (an existing one is\n"
           "                           kept) and print its public key for the launcher's settings\n"
           "Exit codes: 0 published (or nothing to change), 1 failed, 2 bad command line.\n";
}

// Starts at argv[1], since argv[0] is the program. Each exit returns one alternative of the
// variant, so a caller has to ask which one it holds before using it.
Command parseCommandLine(int argc, char** argv) {
    std::map<std::string, std::vector<std::string>> values;
    std::map<std::string, bool> flags;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The one short option. It is rewritten before the prefix test below, which turns away
        // anything else that lacks two leading dashes.
        if (arg == "-h") arg = "--help";
        if (arg.rfind("--", 0) != 0) return UsageError{"unexpected argument '" + arg + "'"};
        std::string name = arg.substr(2), value;
        // Splits at the first "=" only: "--out=a=b" gives the name "out" and the value "a=b". The
        // value is copied before the name is cut, as both come from the same string.
        auto eq = name.find('=');
        bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (auto valued = kValued.find(name); valued != kValued.end()) {
            if (!inlineValue) {
                if (i + 1 >= argc) return UsageError{"--" + name + " needs a value"};
                // The next argument is taken as it stands, even when it begins with dashes, and
                // the increment keeps the loop from reading it again as an option.
                value = argv[++i];
            }
            // "--jobs 2 --jobs 4" is an error rather than a silent choice of one; names marked
            // true in the table collect their values in the order given.
            if (!valued->second && values.count(name)) return UsageError{"--" + name + " is given twice"};
            values[name].push_back(value);
            continue;
        }
        if (std::find(std::begin(kFlags), std::end(kFlags), name) != std::end(kFlags) && !inlineValue) {
            flags[name] = true;
            continue;
        }
        return UsageError{"unknown option '" + arg + "'"};
    }
    // Reads a single value without adding the name to the map, which operator[] would do. The size
    // and count tests below rely on that: a name is present only when it was given.
    auto one = [&values](const std::string& name) { return values.count(name) ? values[name].front() : std::string(); };

    // Asked before any required option, so "--help" alone works. The loop has finished by then, so
    // an unknown option beside it is still reported.
    if (flags["help"]) return HelpCommand{};
    if (values.count("make-key")) {
        // Counts different names that take a value; a second --make-key was already refused in the
        // loop. This comes before the checks for --game and --out because making a key needs
        // neither.
        if (values.size() > 1) return UsageError{"--make-key takes no other options"};
        return MakeKeyCommand{one("make-key")};
    }
    PublishCommand command;
    auto& o = command.options;
    o.gameFolder = one("game");
    o.tree = one("out");
    // An empty string stands for both a missing option and "--game=", so one test covers the two.
    if (o.gameFolder.empty()) return UsageError{"--game names the game folder to publish"};
    if (o.tree.empty()) return UsageError{"--out names the tree to write"};
    o.listKeyFile = one("list-key");
    // Set only when given, as with the other guarded options below; otherwise the default of the
    // options struct stays in place.
    if (values.count("game-version")) o.gameVersion = one("game-version");
    o.unpacked = values["unpacked"];
    o.launcherFile = one("launcher");
    o.launcherVersion = one("launcher-version");
    o.launcherKeyFile = one("launcher-key");
    if (values.count("maintenance")) {
        const std::string m = one("maintenance");
        if (m != "on" && m != "off") return UsageError{"--maintenance is on or off, not '" + m + "'"};
        // Three outcomes: on, off, or untouched when the option is absent, which the usage text
        // describes as leaving the state as it is.
        o.maintenance = m == "on";
    }
    if (values.count("jobs")) {
        const std::string jobs = one("jobs");
        // from_chars stops at the first character it cannot use, so the end pointer has to be
        // checked too: "8x" parses as 8 but stops one short of the end and is refused. An empty
        // text or a number too large for the type comes back as an error code.
        auto [end, error] = std::from_chars(jobs.data(), jobs.data() + jobs.size(), o.jobs);
        if (error != std::errc() || end != jobs.data() + jobs.size() || o.jobs == 0 || o.jobs > 256)
            return UsageError{"--jobs is a number from 1 to 256, not '" + jobs + "'"};
    }
    if (values.count("keep-for")) {
        const std::string text = one("keep-for");
        auto seconds = publisher::durationSeconds(text);
        // Tests whether there is a result, not whether it is zero.
        if (!seconds) return UsageError{"--keep-for is a time such as 7d, 12h, 90m, 3600s or 3600, not '" + text + "'"};
        o.keepForSeconds = *seconds;
    }
    if (values.count("state")) o.stateFile = one("state") + "/state";
    if (values.count("expires")) {
        const std::string text = one("expires");
        auto seconds = publisher::durationSeconds(text);
        // Zero has to pass here, since "--expires 0" means a list that never expires; only text
        // that could not be read gives no result.
        if (!seconds) return UsageError{"--expires is a time such as 30d, 12h or 0 for never, not '" + text + "'"};
        o.expiresAfterSeconds = *seconds;
    }
    if (values.count("chunk-above")) {
        const std::string text = one("chunk-above");
        // The word "off" becomes a size of zero before the size parser sees it. The optional is
        // spelled out so that both branches have one type and the check below serves both.
        auto bytes = text == "off" ? std::optional<std::uint64_t>(0) : publisher::byteSize(text);
        if (!bytes)
            return UsageError{"--chunk-above is a size such as 16M, 512K, 2G, bytes, or 0 or off, not '" + text + "'"};
        o.chunkAbove = *bytes;
    }
    // Stored the other way round: the flag switches off what is on by default. Looking up a flag
    // that was not given yields false.
    o.archives = !flags["no-archives"];
    o.dryRun = flags["dry-run"];
    o.rehash = flags["rehash"];
    command.quiet = flags["quiet"];
    return command;
}
