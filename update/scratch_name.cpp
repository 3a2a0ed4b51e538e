/*
 * Derives scratch names from path and suffix alone, without touching the disk, so equal inputs
 * give equal names.
 */
#include "update/scratch_name.h"

#include "update/md5_digest.h"

std::string scratchPathFor(const std::string& path, std::string_view suffix) {
    const std::size_t slash = path.rfind('/');
    const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    // Only the last name counts: with a 5-byte suffix, 250 bytes still fit, 251 are hashed.
    if (path.size() - baseStart + suffix.size() <= kLongestFileName) return path + std::string(suffix);
    Md5Digest md5;
    md5.begin();
    md5.add(path.data() + baseStart, path.size() - baseStart);
    return path.substr(0, baseStart) + "~" + md5.finishHex().substr(0, 16) + std::string(suffix);
}
