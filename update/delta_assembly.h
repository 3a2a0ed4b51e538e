#pragma once

#include "update/update_engine.h"

#include <string>

// Writes the chunks of record's delta that this computer holds elsewhere
// into its download at target, each recorded as a part, and
// groups the chunks still missing into pieces of at most maxPiece bytes of
// the pack; a chunk that cannot be copied is fetched instead. The download
// stays open in record.handle. False when it cannot be created (logged):
// the delta cannot go on.
bool assembleHeldChunks(UpdateEngine& engine, FileRecord& record, const std::string& target, std::uint64_t maxPiece);
