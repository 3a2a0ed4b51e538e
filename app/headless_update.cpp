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
#include "platform/process_end.h"
#include "platform/termination_signals.h"
#include "update/file_check.h"
#include "update/game_path.h"
#include "update/update_run.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

[[noreturn]] void finish(LauncherShell& shell, int code, const std::string& message) {
    std::fprintf(code == kFolderMatches ? stdout : stderr, "\n%s\n", message.c_str());
    detachedThreads().requestStop(shell.state);
    shell.engine.saveLocalLists(shell.folder);
    shell.log.close();
    endProcess(code);
}

// Reads the maintenance flag and the game version as the server worker does.
void checkServer(LauncherShell& shell, const CommandLine& commandLine, std::string& publishedVersion) {
    LauncherState& state = shell.state;
    const std::string base = state.endpoints.downloadBaseUrl.get();
    FetchResult maintenance = transport().getText({base + "/update/is_update.dat"});
    if (!maintenance) {
        const std::string why = maintenance.reason();
        const std::string message = "The download server " + base + " cannot be reached" + (why.empty() ? "." : ": " + why);
        shell.log.write(message);
        finish(shell, kNoFileList, message);
    }
    if (maintenance.body == "true") finish(shell, kMaintenance, "The server announced maintenance; try again later.");
    state.progress.checkMode = CheckMode::Check;
    FetchResult gameVersion = transport().getText({base + "/update/game_version.dat"});
    if (gameVersion && gameVersion.body != state.versions.gameVersion.get())
        state.progress.checkMode = CheckMode::FullCheck;
    publishedVersion = gameVersion.body;
    if (commandLine.fullCheck) state.progress.checkMode = CheckMode::FullCheck;
}

// One status line, rewritten in place on a terminal.
void printProgress(LauncherState& state, ProgressSampler& sampler, bool terminal, bool last = false) {
    updatePermille(state);
    std::uint64_t done = last ? state.progress.meter.get() : sampler.sampleDone(state.progress.meter);
    std::uint64_t speed = sampler.sampleSpeed();
    std::string line = std::string(wordOf(state.progress.statusKey.load())) + "  " +
                       formatSize(static_cast<double>(done)) + " / " +
                       formatSize(static_cast<double>(state.progress.total.load())) + "  " +
                       formatSpeed(static_cast<double>(speed)) + "  " + formatPercent(state);
    if (terminal) std::fprintf(stdout, "\r%-78s", line.c_str());
    else std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// Files of the list that are missing, or whose digest is known to differ.
std::vector<std::string> mismatches(LauncherShell& shell, RunResources& resources, bool fullCheck) {
    std::vector<std::string> wrong;
    FileCheck check(shell.engine, resources);
    for (const auto& record : shell.engine.files()) {
        const std::string path = *gamePath(shell.folder, record->name);
        if (!fileExists(path)) {
            wrong.push_back(record->name + " (missing)");
            continue;
        }
        std::string digest;
        if (fullCheck) {
            digest = check.fileDigest(path, record->size, false);
        } else {
            std::uint64_t time = lastWriteTime(path);
            for (const auto& entry : shell.engine.cachedDigests(record->name))
                if (entry.writeTime == time) digest = entry.md5;
        }
        if (!digest.empty() && lowerAscii(digest) != lowerAscii(record->md5)) wrong.push_back(record->name + " (digest)");
    }
    return wrong;
}

}  // namespace

void runHeadlessUpdate(LauncherShell& shell, const CommandLine& commandLine) {
    LauncherState& state = shell.state;
    // Ctrl-C ends the run as the window's Close does: what is on disk is kept.
    watchTerminationSignals([&shell](int number) {
        finish(shell, 128 + number,
               std::string("Stopped by ") + terminationSignalName(number) + "; what was downloaded is kept for the next run.");
    });
    shell.log.setEchoToStdout(false);
    std::string publishedVersion;
    checkServer(shell, commandLine, publishedVersion);

    LauncherServices& services = assembleServices(shell, commandLine, LauncherMode::Headless);
    MessageBoxes& boxes = *services.boxes;
    ProgressSampler& sampler = services.sampler;
    std::atomic<int> stopCode{-1};
    // The ends of a run report exit codes here instead of closing a window.
    UpdateRunHooks hooks = services.runHooks;
    // While a question waits for its answer the run is not stuck.
    std::atomic<int> asking{0};
    auto whileAsking = [&asking](const std::function<bool()>& ask) {
        ++asking;
        bool answer = ask();
        --asking;
        return answer;
    };
    hooks.confirmCloseGame = [&] {
        bool ok = whileAsking([&] { return boxes.confirmCloseGame(); });
        if (!ok) stopCode = kStoppedByAnswer;
        return ok;
    };
    hooks.confirmDiskSpace = [&, ask = hooks.confirmDiskSpace] { return whileAsking(ask); };
    hooks.maintenance = [&] {
        boxes.showMaintenanceMessage();
        finish(shell, kMaintenance, "The server announced maintenance; try again later.");
    };
    hooks.exitLauncher = [&] { finish(shell, kStoppedByAnswer, "Stopped: no disk space."); };

    const bool terminal = ::isatty(STDOUT_FILENO);
    const std::string limitText = std::to_string(commandLine.giveUpAfterSeconds) + " s";
    std::string gaveUp;  // the message, once the run was found stuck

    // Prints the progress, and ends a run that no longer moves, in any phase.
    StallWatch watch(std::chrono::seconds(commandLine.giveUpAfterSeconds), std::chrono::steady_clock::now(),
                     state.progress.meter.get(), state.progress.statusKey);
    PeriodicThread watcher(std::chrono::milliseconds(terminal ? 500 : 2000), [&] {
        printProgress(state, sampler, terminal);
        const StatusKey key = state.progress.statusKey;
        if (!gaveUp.empty() ||
            !watch.stalled(state.progress.meter.get(), key, asking > 0, std::chrono::steady_clock::now()))
            return;
        if (key == StatusKey::DownloadFiles) {
            // The list of records does not change while the parts download.
            std::string missing;
            for (const auto& record : shell.engine.files())
                if (record->partsDone < record->plannedParts) missing += (missing.empty() ? "" : "', '") + record->name;
            if (missing.empty()) missing = shell.engine.lastFailedFile.get();
            gaveUp = "Gave up: nothing arrived for " + limitText +
                     (missing.empty() ? std::string(".") : "; still missing: '" + missing + "'.");
        } else {
            const std::string asked = key == StatusKey::CheckFiles ? shell.engine.sizeQueryFile.get() : "";
            gaveUp = "Gave up: no progress for " + limitText + " while " + runPhaseText(key) +
                     (asked.empty() ? std::string(".") : "; no answer about '" + asked + "'.");
        }
        state.stops.cancelTransfers = true;
    });

    UpdateRun run(shell.engine, sampler, shell.folder, hooks);
    run.runUpdate();
    watcher.stop();
    printProgress(state, sampler, terminal, true);
    const auto& times = run.phaseTimes();
    std::fprintf(stdout, "\nPhases: check %.3f s, download %.3f s, unpack %.3f s\n", times.check.count(),
                 times.download.count(), times.unpack.count());

    if (!gaveUp.empty()) finish(shell, kGaveUp, gaveUp);
    if (state.stops.cancelTransfers && stopCode < 0) finish(shell, kGaveUp, "Gave up: nothing arrived for " + limitText + ".");
    if (stopCode >= 0) finish(shell, stopCode, "Stopped: the game is still running.");

    // Check the result against a fresh copy of the list.
    std::string list;
    if (!fetchFileList(shell.engine, hooks.listSource, list)) {
        const std::string base = state.endpoints.downloadBaseUrl.get();
        std::string refusal = hooks.listSource.listPublicKey.empty() ? unsignedListRefusal(hooks.listSource, base) : "";
        finish(shell, kNoFileList, refusal.empty() ? "No file list could be fetched from " + base + "." : refusal);
    }
    state.progress.total = 0;
    parseFileList(shell.engine, list);
    RunResources resources;
    auto wrong = mismatches(shell, resources, commandLine.fullCheck);
    shell.engine.clearFiles();
    for (const auto& name : run.rejectedFiles()) wrong.push_back(name + " (download rejected)");
    if (!wrong.empty()) {
        std::string message = "The game folder does not match the file list:";
        for (const auto& name : wrong) message += "\n  " + name;
        finish(shell, kFolderDiffers, message);
    }
    state.versions.gameVersion.set(publishedVersion);
    saveGameVersion(shell);
    finish(shell, kFolderMatches, "The game folder matches the file list.");
}
