#pragma once

#include "update/file_record.h"

#include <string>

// What the URL of a record's download asks besides its path. A file
// published as it is (resource archives too) keeps its name from release to
// release, so a cache between the server and the player may hold an old copy
// under it: its URL names the listed digest, which a cache keyed on the whole
// URL (nginx, Varnish, Squid and most CDNs by default) cannot answer with an
// old copy, and static servers ignore. A record to be fetched past every
// cache also names this run, so that no copy matches. Archives are named by
// their content already: nothing is added.
std::string gameFileQuery(const FileRecord& record);
