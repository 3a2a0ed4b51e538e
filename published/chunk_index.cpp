/*
 * Writes a chunk index as text and reads it back strictly. The parser takes the two head lines
 * first, then checks each chunk against running totals of file and pack bytes, and at the end
 * requires both totals to equal the stated sizes. The first fault ends the parse with its reason,
 * so a caller gets a whole, consistent index or none.
 */
#include "published/chunk_index.h"

#include "published/field_text.h"

namespace {

constexpr std::string_view kHeader = "halvory chunk index 1";

// A compressed chunk is at most its length and a little framing: zstd's
// bound for 1 MiB is under 1 MiB + 4 KiB.
constexpr std::uint64_t packBound(std::uint64_t length) { return length + length / 128 + 4096; }

// Cuts the next line off the front of text and returns it without its LF. With no LF left it
// returns nothing and leaves text as it was.
std::optional<std::string_view> nextLine(std::string_view& text) {
    if (text.empty()) return std::nullopt;
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // every line ends in LF
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
}

}  // namespace

// Checks nothing: the entries must already satisfy the rules of parseChunkIndex, or the text will
// be refused when read.
std::string chunkIndexText(const ChunkIndex& index) {
    std::string text = std::string(kHeader) + "\nfile " + std::to_string(index.fileSize) + " pack " +
                       std::to_string(index.packSize) + "\n";
    for (const auto& chunk : index.chunks)
        text += chunk.sha256 + " " + std::to_string(chunk.length) + " " + std::to_string(chunk.packOffset) + " " +
                std::to_string(chunk.packLength) + "\n";
    return text;
}

std::optional<ChunkIndex> parseChunkIndex(std::string_view text, std::string& problem, const ChunkSizes& sizes) {
    auto refuse = [&problem](std::string why) -> std::optional<ChunkIndex> {
        problem = std::move(why);
        return std::nullopt;
    };
    auto header = nextLine(text);
    if (!header || *header != kHeader) return refuse("it does not begin with '" + std::string(kHeader) + "'");
    ChunkIndex index;
    auto sizesLine = nextLine(text);
    // Fields between single blanks: an empty one (two blanks) makes the line bad.
    const auto head = sizesLine ? splitAt(*sizesLine, ' ') : std::vector<std::string_view>{};
    if (head.size() != 4 || head[0] != "file" || head[2] != "pack" || !canonicalDecimal(head[1], index.fileSize) ||
        !canonicalDecimal(head[3], index.packSize))
        return refuse("its second line is not 'file <size> pack <size>'");
    // Neither total exceeds its stated size at any point in the loop, so the unsigned subtractions
    // below cannot wrap.
    std::uint64_t covered = 0, packed = 0;
    std::size_t lineNumber = 2;
    while (!text.empty()) {
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        auto line = nextLine(text);
        if (!line) return refuse(where + "it does not end in a line feed");
        const auto f = splitAt(*line, ' ');
        ChunkEntry chunk;
        if (f.size() != 4 || !isLowerHex(f[0], 64) || !canonicalDecimal(f[1], chunk.length) ||
            !canonicalDecimal(f[2], chunk.packOffset) || !canonicalDecimal(f[3], chunk.packLength))
            return refuse(where + "it is not '<sha256> <length> <pack offset> <pack length>'");
        chunk.sha256 = f[0];
        if (chunk.length == 0 || chunk.length > sizes.largest)
            return refuse(where + "a chunk of " + std::to_string(chunk.length) + " bytes, not 1 to " +
                          std::to_string(sizes.largest));
        // Compares with what is left instead of adding, which could overflow. With 60 of 100 bytes
        // covered, a chunk of 50 is refused because 50 > 40.
        if (chunk.length > index.fileSize - covered) return refuse(where + "the chunks run past the file's end");
        // The first chunk must start at 0 and each later one where the last ended.
        if (chunk.packOffset != packed)
            return refuse(where + "its pack range does not follow the one before (overlap or gap)");
        if (chunk.packLength == 0 || chunk.packLength > packBound(chunk.length))
            return refuse(where + "its pack range of " + std::to_string(chunk.packLength) +
                          " bytes cannot hold a chunk of " + std::to_string(chunk.length));
        if (chunk.packLength > index.packSize - packed)
            return refuse(where + "its pack range runs past the pack's end");
        covered += chunk.length;
        packed += chunk.packLength;
        index.chunks.push_back(std::move(chunk));
    }
    // The loop rules out too much, so a difference here means too little. An index without chunks
    // passes only if both sizes are 0.
    if (covered != index.fileSize)
        return refuse("the chunks cover " + std::to_string(covered) + " of the file's " +
                      std::to_string(index.fileSize) + " bytes");
    if (packed != index.packSize)
        return refuse("the chunks use " + std::to_string(packed) + " of the pack's " + std::to_string(index.packSize) +
                      " bytes");
    return index;
}
