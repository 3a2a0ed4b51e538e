// halvory-publish: turns a game folder into the static tree the launcher
// reads (file list, one zip per file, version files, signed statements).
// Run it again after the game changed: only what changed is written, in an
// order that a web server may serve meanwhile.

#include "command_line.h"
#include "progress_bar.h"
#include "published/statement_text.h"
#include "tools/publisher/publish_error.h"
#include "tools/publisher/signing_key.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// An existing key file is kept, so running this again prints the same public key. Only the public
// half goes to standard output; a failure leaves as an exception and main turns it into exit code
// 1.
int makeKey(const MakeKeyCommand& command) {
    auto key = publisher::SigningKey::loadOrCreate(command.file);
    std::printf("public key: %s\n", key.publicKeyBase64().c_str());
    return 0;
}

// A dry run lists the planned changes alone, while a real run gives counts and then what launchers
// will do about them. The public keys close the report in both cases.
void printReport(const PublishCommand& command, const publisher::PublishReport& report) {
    const auto& o = command.options;
    if (o.dryRun) {
        if (report.changes.empty()) {
            std::printf("Nothing would change: '%s' holds this game folder already.\n", o.tree.c_str());
        } else {
            std::printf("Dry run, nothing written. A publish would:\n");
            for (const auto& line : report.changes) std::printf("  %s\n", line.c_str());
        }
    } else {
        std::printf(
            "Published %zu files (%s), game version %s, into '%s': %zu written, %zu unchanged, %zu removed; %s.\n",
            report.files, byteText(report.bytes).c_str(), report.gameVersion.c_str(), o.tree.c_str(), report.written,
            report.unchanged, report.removed, report.listWritten ? "a new file list" : "the file list is unchanged");
        // The two plurals are chosen separately: three files in one pack read "3 new file contents
        // in 1 pack".
        if (report.storedFiles > 0)
            std::printf("Chunk store: %zu new file %s in %zu %s (%s).\n", report.storedFiles,
                        report.storedFiles == 1 ? "content" : "contents", report.storedPacks,
                        report.storedPacks == 1 ? "pack" : "packs", byteText(report.storedBytes).c_str());
        if (!o.archives)
            std::printf(
                "Without archives: launchers that know nothing of the chunk store cannot install this "
                "release.\n");
        // What players' launchers do about it.
        if (report.newGameVersion) {
            // Comes before the count of changed files because a new version makes launchers check
            // every file anyway, so the narrower message would mislead.
            std::printf("New game version %s: launchers check every file at their next start.\n",
                        report.gameVersion.c_str());
        } else if (report.filesChanged > 0) {
            std::printf("%zu %s changed: launchers fetch %s at their next start.\n", report.filesChanged,
                        report.filesChanged == 1 ? "file" : "files", report.filesChanged == 1 ? "it" : "them");
        }
        if (report.launcherVersion.empty())
            std::printf(
                "No launcher release in the tree: launchers keep the version they have and update the game files; "
                "publish one with --launcher, --launcher-version and --launcher-key.\n");
        if (report.kept > 0)
            std::printf("%zu old %s kept until %s for launchers still downloading.\n", report.kept,
                        report.kept == 1 ? "file" : "files", formatIssueTime(report.keptUntil).c_str());
    }
    std::printf("list public key: %s\n", report.listPublicKey.c_str());
    if (!report.launcherPublicKey.empty()) std::printf("launcher public key: %s\n", report.launcherPublicKey.c_str());
}

int publish(const PublishCommand& command) {
    publisher::PublishProgress progress;
    // Optional so that the report can be filled inside the block below and still be there after
    // the bar has gone.
    std::optional<publisher::PublishReport> report;
    {
        std::unique_ptr<ProgressBar> bar;
        // Drawn only when standard error is a terminal, which keeps redirected logs free of it.
        // The bar holds a reference to progress, so progress is declared first and outlives it.
        if (!command.quiet && ::isatty(STDERR_FILENO)) bar = std::make_unique<ProgressBar>(progress, stderr);
        report = publisher::publishTree(command.options, &progress);
    }
    // The bar was destroyed at the end of the block, clearing its line before the report is
    // printed. An exception from publishTree also destroys it first, so the error message starts
    // on a clean line, and this line is not reached without a report.
    printReport(command, *report);
    return 0;
}

}  // namespace

// Exit codes follow the usage text: 2 for a bad command line, 1 for a failure while working, 0
// otherwise.
int main(int argc, char** argv) {
    Command command = parseCommandLine(argc, argv);
    if (auto* error = std::get_if<UsageError>(&command)) {
        std::fprintf(stderr, "halvory-publish: %s (see halvory-publish --help)\n", error->message.c_str());
        return 2;
    }
    if (std::holds_alternative<HelpCommand>(command)) {
        // Help that was asked for goes to standard output, so it can be piped; complaints go to
        // standard error.
        std::fputs(usageText(), stdout);
        return 0;
    }
    try {
        if (auto* make = std::get_if<MakeKeyCommand>(&command)) return makeKey(*make);
        // The other three alternatives have returned by now, so this get cannot throw.
        return publish(std::get<PublishCommand>(command));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "halvory-publish: %s\n", e.what());
        return 1;
    }
}
