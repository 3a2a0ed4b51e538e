#pragma once

#include "update/download/part_download.h"
#include "update/file_check.h"
#include "update/server_file_list.h"
#include "update/unpack_workers.h"
#include "update/update_engine.h"
#include "update/update_outcome.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What one update run works from.
struct UpdateConfig {
    std::string gameFolder;                       // ends in "/"
    std::string baseUrl;                          // the download server: list, maintenance flag, game files
    CheckMode checkMode = CheckMode::Check;       // a version other than the installed one makes it a full check
    std::optional<std::string> announcedVersion;  // the version file's text, when it was read
    FileListSource listSource;
    DownloadOptions download;  // limits, spacing and mirrors of the download phase
    // Large files the server offers in chunks are assembled from what is on
    // disk and the chunks missing, rather than fetched whole.
    bool deltaUpdates = true;
    AcceptedLists acceptedManifests;  // the newest chunk manifest statements taken, per server and key
    // Threads unpacking single-file archives while the download goes on; 0: all after it.
    unsigned unpackThreads = defaultUnpackThreads();
};

// The questions a run asks the player.
struct UpdateRunHooks {
    std::function<int()> countGameClients;
    std::function<bool()> confirmCloseGame;  // OK: count again; Cancel: the run stops
    std::function<bool()> confirmDiskSpace;  // OK: try again; Cancel: the run stops for want of space
};

// Brings the game folder in line with the server's file list: list, check,
// download, unpack, each phase reported through the status key, the log
// and the progress counters (a progress phase each, the list's included).
// Stops when the engine's run stop is raised, and says how it ended.
class UpdateRun {
public:
    UpdateRun(UpdateEngine& engine, UpdateConfig config, UpdateRunHooks hooks);

    UpdateOutcome runUpdate();

private:
    // How one pass over a list ended.
    enum class Pass { NothingToFetch, Fetched, Again, GameRunning, Maintenance };
    // Rereads of the list and the version file while they disagree.
    static constexpr int kListRereads = 2;

    std::optional<FetchedList> takeList();
    void chooseCheckMode(const FetchedList& list);
    void dropGoneDownloads();
    void dropUnlistedDownloads();
    bool dropFailedDeltas();
    bool setAsideDamagingMirrors(const std::vector<std::string>& servers);
    Pass runPass(UpdateOutcome& outcome, bool lastPass, std::uint64_t checkTotal);
    bool waitForClosedGame();
    bool maintenanceAnnounced();
    bool installDigested(FileRecord& record);
    bool takePlace(const FileRecord& record, const std::string& digest);
    void installUnpackedFiles(RunResources& resources);
    void unpackPhase(RunResources& resources, UnpackWorkers& unpacking);
    void findDifferences(FileCheck& check, UpdateOutcome& outcome);
    UpdateOutcome finish(UpdateOutcome outcome);

    UpdateEngine& engine_;
    LauncherState& state_;
    LauncherLog& log_;
    UpdateConfig config_;
    UpdateRunHooks hooks_;
    std::vector<std::string> rejected_;
    std::vector<std::string> gone_;  // downloads the server no longer had, by download name
    bool staleResume_ = false;       // a resumed download was rejected
    bool mirrorSetAside_ = false;    // in the pass just ended
    // Files whose chunk path failed this run: fetched whole from now on.
    std::set<std::string> deltaRefused_;
    bool deltaFallback_ = false;  // in the pass just ended
    bool fallbackPass_ = false;   // a pass was added for such files
    // Files published as they are that arrived with another digest this
    // run, as a cache's old copy would: asked once more past the caches.
    std::set<std::string> fromOrigin_;
    bool askOrigin_ = false;  // in the pass just ended
};
