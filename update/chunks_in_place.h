#pragma once

#include "update/delta_plan.h"
#include "update/update_engine.h"

#include <cstdint>
#include <string>
#include <unordered_map>

// The chunks an earlier launch wrote into record's download at path and
// recorded (recorded: by range, with the file's time then), read back and
// checked, are marked in place; a recorded range whose bytes are not its
// chunk is forgotten: a download of an older version may hold other bytes
// in the same ranges. A chunk without a digest of its own is the whole
// file, checked by the file's MD5.
void findChunksInPlace(UpdateEngine& engine, const FileRecord& record, const std::string& path,
                       const std::unordered_map<std::string, std::uint64_t>& recorded, DeltaPlan& plan);
