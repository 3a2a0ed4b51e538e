#pragma once

#include <string>

// One file as last taken from the download server, with the validators the
// server gave it, so that the next start can ask whether it changed.
struct HeldCopy {
    std::string bytes;
    std::string etag;          // as the server sent it; empty when none
    std::string lastModified;  // as the server sent it; empty when none
    bool present = false;      // false: nothing usable is held
};

// The file list and its signed statement as last taken from server.
struct HeldFileList {
    std::string server;  // the download base URL they came from
    HeldCopy list;
    HeldCopy statement;
};

// What folder (ending in "/") holds for server. A copy that is missing,
// from another server or not as it was written is not present, so the
// file is asked for whole.
HeldFileList readHeldFileList(const std::string& folder, const std::string& server);

// Keeps held in folder, the validators last so that a copy cut short by an
// exit is seen as damaged; false when a file could not be written.
bool writeHeldFileList(const std::string& folder, const HeldFileList& held);
