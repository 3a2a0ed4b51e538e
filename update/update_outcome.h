#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// How an update run ended. Only the top of the program turns this into an
// exit, an exit code or a message box.
enum class UpdateResult : std::uint8_t {
    FolderMatches,    // every listed file is in place, as far as the run could tell
    FolderDiffers,    // the run ended, and some files are missing or wrong
    NoFileList,       // no list could be fetched or taken
    Maintenance,      // the server announced maintenance before the download
    StoppedByAnswer,  // the player would not close the game
    NoDiskSpace,      // the player gave up on freeing disk space
    GaveUp,           // stopped because nothing moved for too long
    Stopped,          // stopped on request (CHECK FILES, Close)
};

struct DifferingFile {
    enum class Why : std::uint8_t { Missing, Digest, Rejected };
    std::string name;
    Why why;
};

// Words for the log and the terminal: "name (missing)".
std::string describe(const DifferingFile& file);

struct PhaseTimes {
    std::chrono::duration<double> check{0}, download{0}, unpack{0};
};

struct UpdateOutcome {
    UpdateResult result = UpdateResult::FolderMatches;
    std::vector<DifferingFile> differing;
    PhaseTimes times;
    std::string reason;  // in the launcher's words, for the log and the terminal
};
