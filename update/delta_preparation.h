#pragma once

#include "update/chunk_catalog.h"
#include "update/update_engine.h"

#include <chrono>
#include <memory>
#include <set>
#include <string>

struct DeltaOptions {
    bool enabled = true;
    std::string listPublicKey;  // the chunk manifest is signed with the list key
    std::chrono::seconds stall{30};
    ManifestTimes manifestTimes;
};

// Gives each record about to be fetched whose listed version the download
// server offers in chunks a delta plan: its chunk index is fetched, the
// files on disk it may share chunks with are read, and what is held is
// noted where it lies. Records named in refused, and downloads begun as a
// whole earlier, are fetched as before. Whatever fails here leaves the
// record as it was, logged.
//
// When the manifest names a release index of the chunk store, every file
// it holds is assembled from it instead (store_choice.h), first installs
// included; the index is returned for the download to fetch its packs.
std::shared_ptr<const ReleaseFiles> planDeltas(UpdateEngine& engine, const std::string& baseUrl,
                                               const DeltaOptions& options, const std::set<std::string>& refused);

// The name and the record of a delta's download: the file itself under a
// ".part" name beside it.
std::string deltaDownloadName(const FileRecord& record);
