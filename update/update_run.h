#pragma once

#include "core/progress_sampler.h"
#include "update/file_check.h"
#include "update/part_download.h"
#include "update/server_file_list.h"
#include "update/update_engine.h"

#include <chrono>
#include <functional>
#include <string>

// What an update run asks of the rest of the launcher.
struct UpdateRunHooks {
    FileListSource listSource;
    DownloadOptions download;
    std::function<int()> countGameClients;
    std::function<bool()> confirmCloseGame;  // OK: count again; Cancel: the run stops
    std::function<bool()> confirmDiskSpace;  // OK: try again; Cancel: the program ends
    std::function<void()> maintenance;       // tells the player, then ends the program
    std::function<void()> exitLauncher;
};

// Brings the game folder in line with the server's file list: list, check,
// download, unpack, each phase reported through the status key, the log
// and the progress counters.
class UpdateRun {
public:
    UpdateRun(UpdateEngine& engine, ProgressSampler& sampler, std::string gameFolder, UpdateRunHooks hooks);

    void runUpdate();

    // Files fetched unpacked and checked wrong by their digest in the last run.
    const std::vector<std::string>& rejectedFiles() const { return rejected_; }

    // How long the last run's phases took, for operators and benchmarks.
    struct PhaseTimes {
        std::chrono::duration<double> check{0}, download{0}, unpack{0};
    };
    const PhaseTimes& phaseTimes() const { return times_; }

private:
    void resetProgress(std::uint64_t meter);
    bool waitForClosedGame();
    bool maintenanceAnnounced();
    void installUnpackedFiles(RunResources& resources);
    void unpackPhase(RunResources& resources);
    void clearRunLists();

    UpdateEngine& engine_;
    LauncherState& state_;
    LauncherLog& log_;
    ProgressSampler& sampler_;
    std::string gameFolder_;
    UpdateRunHooks hooks_;
    std::vector<std::string> rejected_;
    PhaseTimes times_;
};
