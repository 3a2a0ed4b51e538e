// Feeds random bytes to the local list loaders, the server list parser and
// the chunk index and manifest parsers: nothing may crash, no record may
// name a path outside the game folder, an index taken covers its file and
// stays inside its pack, and what is taken written again reads back the same.
#include "published/chunk_index.h"
#include "published/chunk_manifest.h"
#include "published/release_index.h"
#include "published/file_list.h"
#include "update/game_path.h"
#include "update/server_file_list.h"
#include "update/update_engine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string scratchFolder() {
    static std::string folder = [] {
        char pattern[] = "/tmp/list-fuzz-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        return std::string(pattern) + "/";
    }();
    return folder;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static LauncherLog* log = [] {
        auto* quiet = new LauncherLog();
        quiet->setEchoToStdout(false);
        return quiet;
    }();
    const std::string folder = scratchFolder();
    std::string input(reinterpret_cast<const char*>(data), size);

    LauncherState state;
    state.endpoints.gameFolder.set(folder + "game/");
    state.endpoints.downloadBaseUrl.set("http://127.0.0.1:9");
    UpdateEngine engine(state, *log);

    // The same bytes as each local list, then as the server's list.
    writeBytes(folder + kGameFileListName, input);
    writeBytes(folder + kZipListName, input);
    writeBytes(folder + kDownloadedPartsName, input);
    engine.loadLocalLists(folder);
    parseFileList(engine, input);

    const auto entries = readFileList(input);
    if (readFileList(fileListText(entries)) != entries) std::abort();

    for (const auto& record : engine.files())
        if (!isSafeGameName(record->name) || !isSafeGameName(record->archiveName)) std::abort();
    LocalLists lists = engine.snapshot();
    for (const auto& name : lists.zips)
        if (!isSafeGameName(name)) std::abort();
    for (const auto& part : lists.downloadedParts)
        if (!isSafeGameName(part.archiveName) || part.range.empty()) std::abort();

    std::string problem;
    if (auto index = parseChunkIndex(input, problem)) {
        std::uint64_t covered = 0, packed = 0;
        for (const auto& chunk : index->chunks) {
            if (chunk.length == 0 || chunk.length > ChunkSizes{}.largest || chunk.packOffset != packed) std::abort();
            covered += chunk.length;
            packed += chunk.packLength;
        }
        if (covered != index->fileSize || packed > index->packSize) std::abort();
        if (parseChunkIndex(chunkIndexText(*index), problem) != index) std::abort();
    }
    std::vector<std::string> problems;
    const auto chunked = parseChunkManifest(input, problems);
    for (const auto& file : chunked)
        if (file.indexPath().find("..") != std::string::npos || file.packPath().find("..") != std::string::npos)
            std::abort();
    if (parseChunkManifest(chunkManifestText(chunked), problems) != chunked) std::abort();
    // A release index taken is one whose chunks lie inside their packs and cover their files.
    if (auto release = parseReleaseIndex(input, problem)) {
        for (const auto& file : release->files) {
            std::uint64_t covered = 0;
            for (const auto& chunk : file.chunks) {
                if (chunk.pack >= release->packs.size() || chunk.length == 0 ||
                    chunk.packOffset + chunk.packLength > release->packs[chunk.pack].size)
                    std::abort();
                covered += chunk.length;
            }
            if (covered != file.size) std::abort();
        }
        if (parseReleaseIndex(releaseIndexText(*release), problem) != release) std::abort();
    }
    return 0;
}
