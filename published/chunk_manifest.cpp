/*
 * Writes the chunk manifest as text and reads it back. Both readers walk the text through
 * forEachLine, split a line at "|" and take the digests out of its paths with digestOfPath, so a
 * path of another form makes the line unfit. An unfit line costs only itself, and the two readers
 * keep no state between them, so either can run alone on the same text.
 */
#include "published/chunk_manifest.h"

#include "published/field_text.h"

namespace {

// The digest a chunk file's path names, when it is exactly "chunks/<sha256><suffix>".
bool digestOfPath(std::string_view path, std::string_view suffix, std::string& digest) {
    constexpr std::string_view folder = "chunks/";
    // With the length exact, the 64 characters after the folder end just where the suffix begins:
    // for ".files" that is 7 + 64 + 6 = 77 characters.
    if (path.size() != folder.size() + 64 + suffix.size() || !path.starts_with(folder) || !path.ends_with(suffix))
        return false;
    const std::string_view hex = path.substr(folder.size(), 64);
    if (!isLowerHex(hex, 64)) return false;
    digest = hex;
    return true;
}

constexpr std::string_view kReleaseField = "release";

std::optional<ReleaseIndexFile> releaseLine(std::string_view line) {
    const auto f = splitAt(line, '|');
    ReleaseIndexFile file;
    if (f.size() != 4 || f[0] != kReleaseField || !digestOfPath(f[1], ".files", file.sha256) ||
        !canonicalDecimal(f[2], file.size) || !canonicalDecimal(f[3], file.textSize))
        return std::nullopt;
    return file;
}

// Each line without its CR LF, empty ones left out.
template <typename Each>
void forEachLine(std::string_view text, Each&& each) {
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        // Counted before empty lines are dropped, so the number in a problem is the line's place
        // in the text itself.
        ++lineNumber;
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line feed is still handed over, and the text then becomes empty,
        // which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) each(line, lineNumber);
    }
}

}  // namespace

std::string chunkManifestText(const std::vector<ChunkedFile>& files, const std::optional<ReleaseIndexFile>& release) {
    std::string text;
    if (release)
        text += std::string(kReleaseField) + "|" + release->path() + "|" + std::to_string(release->size) + "|" +
                std::to_string(release->textSize) + "\r\n";
    for (const auto& file : files)
        text += file.name + "|" + file.md5 + "|" + file.indexPath() + "|" + std::to_string(file.indexSize) + "|" +
                file.packPath() + "|" + std::to_string(file.packSize) + "\r\n";
    return text;
}

std::vector<ChunkedFile> parseChunkManifest(std::string_view text, std::vector<std::string>& problems) {
    std::vector<ChunkedFile> files;
    forEachLine(text, [&](std::string_view line, std::size_t lineNumber) {
        // A well-formed release line is no problem here, wherever it stands; one of another shape
        // falls through to the file check.
        if (releaseLine(line)) return;
        const auto f = splitAt(line, '|');
        ChunkedFile file;
        const bool ok = f.size() == 6 && !f[0].empty() && isLowerHex(f[1], 32) &&
                        digestOfPath(f[2], ".idx", file.indexSha256) && canonicalDecimal(f[3], file.indexSize) &&
                        digestOfPath(f[4], ".pack", file.packSha256) && canonicalDecimal(f[5], file.packSize);
        if (!ok) {
            problems.push_back("line " + std::to_string(lineNumber) +
                               " is not '<name>|<md5>|chunks/<sha256>.idx|<size>|chunks/<sha256>.pack|<size>'");
            return;
        }
        file.name = f[0];
        file.md5 = f[1];
        files.push_back(std::move(file));
    });
    return files;
}

std::optional<ReleaseIndexFile> releaseIndexOf(std::string_view text) {
    std::optional<ReleaseIndexFile> found;
    forEachLine(text, [&](std::string_view line, std::size_t) {
        // The first well-formed release line wins, and later ones are not looked at.
        if (!found) found = releaseLine(line);
    });
    return found;
}
