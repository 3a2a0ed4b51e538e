#pragma once

#include "published/release_index.h"
#include "update/update_engine.h"

#include <set>
#include <string>

// Gives each record about to be fetched whose listed content the release
// index holds a plan to be assembled from the chunk store. What this
// computer holds is copied: chunks an earlier launch wrote into the
// download, an installed file of the same content under any name, the
// chunks of the version installed under the record's name (known from the
// index when it still names that version, else read) and of other large
// files the index knows. The rest comes with the packs the download fetches
// for every such file at once (store_fetch.h). Records named in refused
// (their chunks failed before) are left to their archives, or asked again
// when the tree holds none; archives begun earlier are left as they are.
void chooseStoreFiles(UpdateEngine& engine, const ReleaseFiles& release, const std::set<std::string>& refused);
