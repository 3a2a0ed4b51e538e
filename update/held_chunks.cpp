/*
 * Records where wanted chunks lie on disk, keyed by SHA-256. scan cuts and hashes a file's bytes,
 * while take derives the places from an index; both refer to the path by its number in sources_.
 * Digests must be given to want first, as one not yet wanted is passed over.
 */
#include "update/held_chunks.h"

#include "net/sha256_digest.h"
#include "platform/descriptor_io.h"

#include <cstring>

std::size_t HeldChunks::scan(const std::string& path, const std::function<void(std::uint64_t)>& read,
                             const std::atomic<bool>& stop) {
    UniqueFd fd = openForReading(path);
    if (!fd) return SIZE_MAX;
    adviseSequentialReading(fd.get());
    const std::size_t source = sources_.size();
    sources_.push_back(path);
    // Room for several of the largest chunks, so a cut always sees as many
    // bytes ahead as the publisher's did.
    std::vector<char> buffer(8 * sizes_.largest);
    std::size_t start = 0, end = 0;
    std::uint64_t offset = 0;  // of buffer[start] in the file
    bool atEnd = false;
    while (!stop) {
        // The uncut tail moves to the front before more is read. If largest were 4 and the buffer
        // 32, a tail of 3 bytes would leave room for 29.
        if (!atEnd && end - start < sizes_.largest) {
            std::memmove(buffer.data(), buffer.data() + start, end - start);
            end -= start;
            start = 0;
            while (!atEnd && end < buffer.size()) {
                auto n = readSome(fd.get(), std::span<char>(buffer.data() + end, buffer.size() - end));
                if (!n || *n == 0) {
                    atEnd = true;  // a read error ends the scan like the file's end: what was cut stays right
                    break;
                }
                end += *n;
                if (read) read(*n);
            }
        }
        if (start == end) break;
        const auto* data = reinterpret_cast<const std::uint8_t*>(buffer.data() + start);
        const std::size_t length = nextChunkLength(data, end - start, sizes_);
        std::string digest = sha256Hex(std::string_view(buffer.data() + start, length));
        // The first place found for a digest is kept. As found_ takes in wanted digests alone,
        // wantsAny can compare the two sizes.
        if (wanted_.contains(digest)) found_.try_emplace(std::move(digest), Place{source, offset, length});
        start += length;
        offset += length;
    }
    return source;
}

void HeldChunks::take(const std::string& path, const std::vector<ChunkEntry>& chunks) {
    const std::size_t source = sources_.size();
    sources_.push_back(path);
    std::uint64_t offset = 0;
    for (const auto& chunk : chunks) {
        if (wanted_.contains(chunk.sha256)) found_.try_emplace(chunk.sha256, Place{source, offset, chunk.length});
        // Unwanted chunks move the offset too: lengths 10, 20, 5 put the third at 30.
        offset += chunk.length;
    }
}

// The pointer leads into found_ and stays valid when later scans add entries.
const HeldChunks::Place* HeldChunks::find(const std::string& sha256) const {
    auto found = found_.find(sha256);
    return found == found_.end() ? nullptr : &found->second;
}
