/*
 * Runs one update without a window and turns its result into an exit code and a closing message.
 * runHeadlessUpdate asks the server about maintenance and the announced version, assembles the
 * services and runs the update on the calling thread, while a periodic thread prints progress and
 * requests a stop when nothing moves any more. The two sides share the launcher state, the asking
 * counter and gaveUp. Each way out goes through finish, which does not return.
 */
#include "app/headless_update.h"

#include "account/registry_values.h"
#include "app/exits.h"
#include "app/launcher_services.h"
#include "app/stall_watch.h"
#include "core/detached_threads.h"
#include "core/periodic_thread.h"
#include "core/progress_sampler.h"
#include "net/transport.h"
#include "platform/file_operations.h"
#include "platform/standard_output.h"
#include "platform/termination_signals.h"
#include "published/tree_layout.h"
#include "published/version_files.h"
#include "update/update_run.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

[[noreturn]] void finish(LauncherShell& shell, int code, const std::string& message,
                         const std::function<void()>& first = {}) {
    exitHeadlessRun(shell, code, message, first);
}

// Reads the maintenance flag and the game version as the server worker does.
void checkServer(LauncherShell& shell, const CommandLine& commandLine) {
    LauncherState& state = shell.state;
    const std::string base = state.endpoints.downloadBaseUrl.get();
    const TreeLayout tree(base);
    FetchResult maintenance = transport().getText({tree.maintenance()});
    if (!maintenance) {
        const std::string why = maintenance.reason();
        const std::string message =
            "The download server " + base + " cannot be reached" + (why.empty() ? "." : ": " + why);
        shell.log.write(message);
        finish(shell, kNoFileList, message);
    }
    if (announcesMaintenance(maintenance.body))
        finish(shell, kMaintenance, "The server announced maintenance; try again later.");
    // Kept in the state because nextRunConfig copies the mode and the announced version from there
    // when the run starts.
    state.progress.checkMode = commandLine.fullCheck ? CheckMode::FullCheck : CheckMode::Check;
    FetchResult gameVersion = transport().getText({tree.gameVersion()});
    // A failed fetch or a status other than 200 does not end the run; the announced version then
    // stays as it was.
    if (gameVersion && gameVersion.status == 200) state.versions.announcedGameVersion.set(gameVersion.body);
}

// One status line, rewritten in place on a terminal.
void printProgress(LauncherState& state, ProgressSampler& sampler, bool terminal, bool last = false) {
    const ProgressSample& shown = last ? sampler.sampleNow(state) : sampler.sample(state);
    std::string line = std::string(wordOf(state.progress.statusKey.load())) + "  " +
                       formatSize(static_cast<double>(shown.done)) + " / " +
                       formatSize(static_cast<double>(shown.total)) + "  " +
                       (shown.speed ? formatSpeed(static_cast<double>(*shown.speed)) + "  " : std::string()) +
                       formatPercent(shown.permille);
    // The carriage return goes back to the start of the line, and the padding to 78 columns covers
    // what a longer line left behind. Without a newline the text could stay in the buffer, hence
    // the flush below.
    if (terminal)
        std::fprintf(stdout, "\r%-78s", line.c_str());
    else
        std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

void runHeadlessUpdate(LauncherShell& shell, const CommandLine& commandLine) {
    LauncherState& state = shell.state;
    // Ctrl-C ends the run as the window's Close does: what is on disk is kept.
    watchTerminationSignals([&shell](int number) {
        // Registered ahead of checkServer, so a signal during the first fetches is handled as
        // well. SIGINT is 2, so Ctrl-C ends with 130.
        finish(shell, 128 + number,
               std::string("Stopped by ") + terminationSignalName(number) +
                   "; what was downloaded is kept for the next run.");
    });
    // Log lines echoed to standard output would break into the status line that is rewritten in
    // place.
    shell.log.setEchoToStdout(false);
    checkServer(shell, commandLine);

    LauncherServices& services = assembleServices(shell, commandLine, LauncherMode::Headless);
    MessageBoxes& boxes = *services.boxes;
    ProgressSampler& sampler = services.sampler;
    // While a question waits for its answer the run is not stuck.
    std::atomic<int> asking{0};
    // Wraps a question so that the watcher sees asking above 0. StallWatch then sets its last
    // movement to now, so an answer that takes ten minutes uses up nothing of the limit.
    auto whileAsking = [&asking](const std::function<bool()>& ask) {
        ++asking;
        bool answer = ask();
        --asking;
        return answer;
    };
    UpdateRunHooks hooks = services.runHooks;
    // The init capture copies the old hook before the assignment replaces it. Calling
    // hooks.confirmCloseGame from inside the lambda instead would make it call itself without end.
    hooks.confirmCloseGame = [&, ask = hooks.confirmCloseGame] { return whileAsking(ask); };
    hooks.confirmDiskSpace = [&, ask = hooks.confirmDiskSpace] { return whileAsking(ask); };

    const bool terminal = standardOutputIsTerminal();
    const std::string limitText = std::to_string(commandLine.giveUpAfterSeconds) + " s";
    std::string gaveUp;  // the message, once the run was found stuck

    // Prints the progress, and ends a run that no longer moves, in any phase.
    StallWatch watch(std::chrono::seconds(commandLine.giveUpAfterSeconds), std::chrono::steady_clock::now(),
                     runMotion(state));
    // Without a terminal each look adds a line to the output, so the looks are 2 s apart instead
    // of half a second.
    PeriodicThread watcher(std::chrono::milliseconds(terminal ? 500 : 2000), [&] {
        printProgress(state, sampler, terminal);
        const RunMotion motion = runMotion(state);
        const StatusKey key = motion.key;
        // stalled also records the motion it is given, so it has to be called on each look until
        // the run is given up. With the default limit of 120 s and the last movement at 0 s, a
        // look at 120 s still returns false and one at 120.5 s returns true. Once gaveUp is set,
        // later looks only print.
        if (!gaveUp.empty() || !watch.stalled(motion, asking > 0, std::chrono::steady_clock::now())) return;
        if (key == StatusKey::DownloadFiles) {
            // The list of records does not change while the parts download.
            std::string missing;
            // A record counts as missing while fewer parts are done than planned. The separator
            // carries the inner quotes and the message adds the outer ones: a and b become 'a',
            // 'b'.
            for (const auto& record : shell.engine.files())
                if (record->partsDone < record->plannedParts) missing += (missing.empty() ? "" : "', '") + record->name;
            // With no record left incomplete, the file that failed last is named, if there is one.
            if (missing.empty()) missing = shell.engine.lastFailedFile.get();
            gaveUp = "Gave up: nothing arrived for " + limitText +
                     (missing.empty() ? std::string(".") : "; still missing: '" + missing + "'.");
        } else {
            const std::string asked = key == StatusKey::CheckFiles ? shell.engine.sizeQueryFile.get() : "";
            gaveUp = "Gave up: no progress for " + limitText + " while " + runPhaseText(key) +
                     (asked.empty() ? std::string(".") : "; no answer about '" + asked + "'.");
        }
        // Requested after gaveUp is filled, so the message is ready when the stop makes the run
        // return.
        shell.engine.runStop().request(StopCause::GaveUp);
    });

    const UpdateOutcome outcome = UpdateRun(shell.engine, nextRunConfig(services, state), hooks).runUpdate();
    // Comes before the last status line and the reading of gaveUp, since the watcher's callback
    // uses the sampler and writes that string.
    watcher.stop();
    printProgress(state, sampler, terminal, true);
    const auto& times = outcome.times;
    std::fprintf(stdout, "\nPhases: check %.3f s, download %.3f s, unpack %.3f s\n", times.check.count(),
                 times.download.count(), times.unpack.count());

    // Checked ahead of the outcome: after the watcher gave up, its message names the phase or the
    // files, and the code is kGaveUp whatever result the run returned.
    if (!gaveUp.empty()) finish(shell, kGaveUp, gaveUp);
    // The cases need no break after finish, because it never returns. GaveUp and Stopped get here
    // only without a message from the watcher and take the general one below the switch.
    switch (outcome.result) {
        case UpdateResult::FolderMatches:
            // The run took the version of the list the folder now matches.
            finish(shell, kFolderMatches, outcome.reason, [&shell] { saveGameVersion(shell); });
        case UpdateResult::FolderDiffers:
            finish(shell, kFolderDiffers, outcome.reason);
        case UpdateResult::NoFileList:
            finish(shell, kNoFileList, outcome.reason);
        case UpdateResult::Maintenance:
            finish(shell, kMaintenance, outcome.reason, [&boxes] { boxes.showMaintenanceMessage(); });
        case UpdateResult::StoppedByAnswer:
        case UpdateResult::NoDiskSpace:
            finish(shell, kStoppedByAnswer, outcome.reason);
        case UpdateResult::GaveUp:
        case UpdateResult::Stopped:
            break;
    }
    finish(shell, kGaveUp, "Gave up: nothing arrived for " + limitText + ".");
}
