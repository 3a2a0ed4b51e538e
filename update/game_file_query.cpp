#include "update/game_file_query.h"

#include "core/ascii_text.h"

#include <chrono>

namespace {

// Once per process: a copy kept from another run cannot match it.
const std::string& runMark() {
    static const std::string mark = std::to_string(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    return mark;
}

}  // namespace

std::string gameFileQuery(const FileRecord& record) {
    if (record.inArchive() || record.delta) return {};
    std::string query = "?md5=" + lowerAscii(record.md5);
    if (record.fromOrigin) query += "&origin=" + runMark();
    return query;
}
