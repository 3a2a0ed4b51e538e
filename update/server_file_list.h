#pragma once

#include "core/clock.h"
#include "update/update_engine.h"

#include <string>

struct FileListSource {
    std::string listPublicKey;  // Base64 Ed25519 key; empty: the list is taken unauthenticated
    Sleeper sleep;              // between attempts
};

// Fetches "/filelist.dat" in up to three attempts a second apart; with a key,
// an attempt only counts when "/filelist.dat.sig" verifies the exact list.
// After the third failure: the log line, "CHECK_FINISH" and PLAY enabled;
// returns false.
bool fetchFileList(UpdateEngine& engine, const FileListSource& source, std::string& text);

// Adds a record per well-formed line to the engine's records and the sizes
// to progress.total. Names that would leave the game folder are refused
// with a log line.
void parseFileList(UpdateEngine& engine, const std::string& text);

// Uncompressed size of all entries of the record's archive on disk; 0 when
// it cannot be opened (logged).
std::uint64_t archiveContentSize(UpdateEngine& engine, const FileRecord& record);

// The path part of a URL: bytes other than unreserved and path characters
// are percent-encoded.
std::string encodeUrlPath(const std::string& path);
