/*
 * Turns a release index into text and back, compresses that text with zstd, and looks files up by
 * MD5. The parser goes through the text once, in a fixed order: header, sizes, archives, packs,
 * then files with their chunks. Reader carries the rest of the text, the line number and the end
 * of the last range in each pack, which the writer tracks in the same way so that "-" means the
 * same offset to both. What no single line can show, repeated files and clashing ranges, is
 * checked after the last line.
 */
#include "published/release_index.h"

#include "published/field_text.h"

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <tuple>

namespace {

constexpr std::string_view kHeader = "halvory release index 1";
// Caps the largest chunk size an index may state, and through it the length of each chunk it
// names.
constexpr std::uint64_t kLargestChunk = 16 * 1024 * 1024;

// A compressed chunk is at most its length and a little framing.
constexpr std::uint64_t packBound(std::uint64_t length) { return length + length / 128 + 4096; }

std::optional<std::string_view> nextLine(std::string_view& text) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // every line ends in LF
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
}

bool saneSizes(const ChunkSizes& sizes) {
    // nextChunkLength starts its hash 64 bytes before the smallest cut and takes its mask width
    // from the usual size, hence the lower limit and the power of two. A usual size of 262144
    // gives 18 bits, and a normalisation of 2 makes them 20 before that size and 16 after it.
    return sizes.smallest >= 64 && sizes.smallest <= sizes.usual && sizes.usual <= sizes.largest &&
           sizes.largest <= kLargestChunk && std::has_single_bit(sizes.usual) && sizes.normalisation >= 0 &&
           sizes.normalisation <= 4;
}

struct Reader {
    std::string_view text;
    std::string& problem;
    std::size_t lineNumber = 0;
    std::vector<std::uint64_t> packEnds;  // where the index's last range in each pack ended

    // Returns false so that place can refuse and return in one statement.
    bool refuse(const std::string& why) {
        problem = "line " + std::to_string(lineNumber) + ": " + why;
        return false;
    }
    std::optional<std::vector<std::string_view>> fields() {
        // Counted before the line is read, so that refuse names the line being worked on. The
        // result has at least one field, even for an empty line, and two spaces in a row make an
        // empty field, which changes the count the callers check.
        ++lineNumber;
        auto line = nextLine(text);
        if (!line) {
            refuse("it does not end in a line feed");
            return std::nullopt;
        }
        return splitAt(*line, ' ');
    }
    // "<pack> <offset> <packed>" for a chunk of length bytes.
    bool place(const ReleaseIndex& index, std::string_view pack, std::string_view offset, std::string_view packed,
               StoreChunk& chunk) {
        // The caller sets chunk.length first, because the packed length is judged against it.
        std::uint64_t number = 0;
        if (!canonicalDecimal(pack, number) || number >= index.packs.size())
            return refuse("its pack is not one of the index's " + std::to_string(index.packs.size()));
        chunk.pack = static_cast<std::uint32_t>(number);
        // "-" continues where the last range of the same pack ended: after a range at 0 of 500
        // bytes it means 500. Ranges in other packs in between do not change that.
        if (offset == "-")
            chunk.packOffset = packEnds[number];
        else if (!canonicalDecimal(offset, chunk.packOffset))
            return refuse("its pack offset is not a number");
        // A chunk of 65536 bytes may take up to 65536 + 512 + 4096 = 70144 bytes in the pack.
        if (!canonicalDecimal(packed, chunk.packLength) || chunk.packLength == 0 ||
            chunk.packLength > packBound(chunk.length))
            return refuse("its pack range cannot hold a chunk of " + std::to_string(chunk.length) + " bytes");
        const std::uint64_t packSize = index.packs[number].size;
        // Compared by subtraction, because the sum of offset and length could wrap around 64 bits.
        // In a pack of 1000 bytes, offset 900 leaves 100, so a length of 200 is refused.
        if (chunk.packOffset > packSize || chunk.packLength > packSize - chunk.packOffset)
            return refuse("its range runs past the end of pack " + std::to_string(number));
        // Moved on after a written offset too, since releaseIndexText does the same.
        packEnds[number] = chunk.packOffset + chunk.packLength;
        return true;
    }
};

// Ranges of a pack are one chunk or apart, and one range is never two digests.
bool rangesAgree(const ReleaseIndex& index, std::string& problem) {
    // The digest is pointed to, not copied, so the index must stay unchanged while the ranges are
    // in use.
    struct Range {
        std::uint32_t pack;
        std::uint64_t offset, packLength, length;
        const std::string* sha256;
    };
    std::vector<Range> ranges;
    for (const auto& file : index.files)
        for (const auto& chunk : file.chunks)
            ranges.push_back({chunk.pack, chunk.packOffset, chunk.packLength, chunk.length, &chunk.sha256});
    // Once sorted, comparing neighbours is enough: if each range equals the one before or starts
    // at or after its end, no two overlap. 0+500, 0+500, 500+300 passes, while 400+200 after 0+500
    // is refused.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
        return std::tie(a.pack, a.offset, a.packLength) < std::tie(b.pack, b.offset, b.packLength);
    });
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        const Range& before = ranges[i - 1];
        const Range& range = ranges[i];
        if (range.pack != before.pack) continue;
        const std::string where = "pack " + std::to_string(range.pack) + " bytes " + std::to_string(range.offset);
        if (range.offset == before.offset && range.packLength == before.packLength) {
            // A file of one chunk brings no chunk digest, so a pair with an empty digest is
            // compared by length alone.
            if (range.length != before.length ||
                (!range.sha256->empty() && !before.sha256->empty() && *range.sha256 != *before.sha256)) {
                problem = where + " are named as two different chunks";
                return false;
            }
            continue;
        }
        // The sum cannot wrap, because place has already kept each range inside its pack.
        if (range.offset < before.offset + before.packLength) {
            problem = where + " split a chunk named before";
            return false;
        }
    }
    return true;
}

}  // namespace

// Each chunk's pack must be a position in index.packs, and a file marked oneChunk must hold its
// chunk, as neither is checked here.
std::string releaseIndexText(const ReleaseIndex& index) {
    const auto number = [](std::uint64_t value) { return std::to_string(value); };
    std::string text = std::string(kHeader) + "\nsizes " + number(index.sizes.smallest) + " " +
                       number(index.sizes.usual) + " " + number(index.sizes.largest) + " " +
                       number(static_cast<std::uint64_t>(index.sizes.normalisation)) + "\narchives " +
                       (index.archives ? "yes" : "no") + "\n";
    for (const auto& pack : index.packs) text += "pack " + pack.sha256 + " " + number(pack.size) + "\n";
    std::vector<std::uint64_t> ends(index.packs.size(), 0);
    auto place = [&](const StoreChunk& chunk) {
        // The end is compared before it is moved on, just as place reads "-" before it updates
        // packEnds. If the two fell out of step, later offsets would be read wrongly.
        std::string offset = chunk.packOffset == ends[chunk.pack] ? "-" : number(chunk.packOffset);
        ends[chunk.pack] = chunk.packOffset + chunk.packLength;
        return number(chunk.pack) + " " + offset + " " + number(chunk.packLength);
    };
    for (const auto& file : index.files) {
        // The chunk's length and digest are left out: the reader takes the length from the file
        // size and leaves the digest empty.
        if (file.oneChunk) {
            text += "one " + file.md5 + " " + number(file.size) + " " + place(file.chunks.front()) + "\n";
            continue;
        }
        text += "file " + file.md5 + " " + number(file.size) + " " + number(file.chunks.size()) + "\n";
        for (const auto& chunk : file.chunks)
            text += chunk.sha256 + " " + number(chunk.length) + " " + place(chunk) + "\n";
    }
    return text;
}

std::optional<ReleaseIndex> parseReleaseIndex(std::string_view text, std::string& problem) {
    // Reader works on its own view of the text, which shrinks line by line, but writes its reasons
    // straight into the caller's problem.
    Reader in{text, problem, 0, {}};
    ReleaseIndex index;
    auto header = nextLine(in.text);
    ++in.lineNumber;
    if (!header || *header != kHeader) {
        problem = "it does not begin with '" + std::string(kHeader) + "'";
        return std::nullopt;
    }
    auto sizes = in.fields();
    std::uint64_t smallest = 0, usual = 0, largest = 0, normalisation = 0;
    // The upper limits are tested on the 64-bit numbers, before they are narrowed to the types of
    // ChunkSizes.
    if (!sizes || sizes->size() != 5 || (*sizes)[0] != "sizes" || !canonicalDecimal((*sizes)[1], smallest) ||
        !canonicalDecimal((*sizes)[2], usual) || !canonicalDecimal((*sizes)[3], largest) ||
        !canonicalDecimal((*sizes)[4], normalisation) || largest > kLargestChunk || normalisation > 4) {
        in.refuse("it is not 'sizes <smallest> <usual> <largest> <normalisation>'");
        return std::nullopt;
    }
    index.sizes = {smallest, usual, largest, static_cast<int>(normalisation)};
    if (!saneSizes(index.sizes)) {
        in.refuse("chunk sizes no publisher cuts");
        return std::nullopt;
    }
    auto archives = in.fields();
    if (!archives || archives->size() != 2 || (*archives)[0] != "archives" ||
        ((*archives)[1] != "yes" && (*archives)[1] != "no")) {
        in.refuse("it is not 'archives yes' or 'archives no'");
        return std::nullopt;
    }
    index.archives = (*archives)[1] == "yes";
    std::unordered_map<std::string_view, bool> seen;
    while (!in.text.empty()) {
        auto f = in.fields();
        if (!f) return std::nullopt;
        const auto& field = *f;
        if (field[0] == "pack") {
            StorePack pack;
            // With the packs all before the files, place can check a pack number against the
            // complete list.
            if (!index.files.empty() || field.size() != 3 || !isLowerHex(field[1], 64) ||
                !canonicalDecimal(field[2], pack.size)) {
                in.refuse("it is not 'pack <sha256> <size>' before the files");
                return std::nullopt;
            }
            pack.sha256 = field[1];
            index.packs.push_back(std::move(pack));
            // Keeps packEnds in step with index.packs; from 0, a "-" on the pack's first range
            // means its beginning.
            in.packEnds.push_back(0);
            continue;
        }
        StoredFile file;
        // The field count is tested before fields 1 and 2 are read. Four is the least either form
        // has, and each branch then checks its own exact count.
        if ((field[0] != "one" && field[0] != "file") || field.size() < 4 || !isLowerHex(field[1], 32) ||
            !canonicalDecimal(field[2], file.size)) {
            in.refuse("it is not 'one <md5> <size> ...' or 'file <md5> <size> <count>'");
            return std::nullopt;
        }
        file.md5 = field[1];
        if (field[0] == "one") {
            StoreChunk chunk;
            // The line gives no separate chunk length, and place needs it for its bound.
            chunk.length = file.size;
            if (field.size() != 6 || file.size == 0 || file.size > index.sizes.largest) {
                in.refuse("a file of one chunk is 1 to " + std::to_string(index.sizes.largest) + " bytes");
                return std::nullopt;
            }
            if (!in.place(index, field[3], field[4], field[5], chunk)) return std::nullopt;
            file.oneChunk = true;
            file.chunks.push_back(std::move(chunk));
        } else {
            std::uint64_t count = 0;
            // No chunk is empty, so there cannot be more chunks than bytes. An empty file is
            // written as "file" with size 0 and count 0, since "one" needs at least one byte.
            if (field.size() != 4 || !canonicalDecimal(field[3], count) || count > file.size ||
                (file.size > 0 && count == 0)) {
                in.refuse("its chunk count cannot cover " + std::to_string(file.size) + " bytes");
                return std::nullopt;
            }
            std::uint64_t covered = 0;
            // No memory is set aside for the stated count; if fewer lines follow, fields fails at
            // the end of the text.
            for (std::uint64_t i = 0; i < count; ++i) {
                auto c = in.fields();
                if (!c) return std::nullopt;
                StoreChunk chunk;
                if (c->size() != 5 || !isLowerHex((*c)[0], 64) || !canonicalDecimal((*c)[1], chunk.length)) {
                    in.refuse("it is not '<sha256> <length> <pack> <offset> <packed>'");
                    return std::nullopt;
                }
                // covered never exceeds file.size, so the subtraction cannot wrap. With 262144 of
                // 300000 bytes covered, 37856 remain, and a chunk of 40000 is refused.
                if (chunk.length == 0 || chunk.length > index.sizes.largest || chunk.length > file.size - covered) {
                    in.refuse("a chunk of " + std::to_string(chunk.length) + " bytes does not fit its file");
                    return std::nullopt;
                }
                chunk.sha256 = (*c)[0];
                if (!in.place(index, (*c)[2], (*c)[3], (*c)[4], chunk)) return std::nullopt;
                covered += chunk.length;
                file.chunks.push_back(std::move(chunk));
            }
            // Only a shortfall can be left here, as the loop refuses a chunk that goes too far.
            if (covered != file.size) {
                in.refuse("the chunks cover " + std::to_string(covered) + " of the file's " +
                          std::to_string(file.size) + " bytes");
                return std::nullopt;
            }
        }
        index.files.push_back(std::move(file));
    }
    // The keys of seen are views of the strings in index.files, so they are entered only after
    // that vector has stopped growing; moving its elements could leave the views dangling.
    for (const auto& file : index.files)
        if (!seen.emplace(file.md5, true).second) {
            problem = "the file " + file.md5 + " is named twice";
            return std::nullopt;
        }
    if (!rangesAgree(index, problem)) return std::nullopt;
    return index;
}

std::string compressReleaseIndex(std::string_view text) {
    // Level 16: for hex digests and numbers as small as 19, in half its time.
    std::string out(ZSTD_compressBound(text.size()), '\0');
    const std::size_t size = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 16);
    // Empty means failure, and cannot be mistaken for a result, since even an empty text
    // compresses to a frame of some bytes.
    if (ZSTD_isError(size)) return {};
    out.resize(size);
    return out;
}

// Decompresses block by block instead of trusting a size stated in the frame, so the text never
// grows beyond largest. Input that is damaged, cut short, too long or followed by more bytes gives
// nothing.
std::optional<std::string> decompressReleaseIndex(std::string_view compressed, std::uint64_t largest) {
    struct Free {
        void operator()(ZSTD_DStream* stream) const { ZSTD_freeDStream(stream); }
    };
    std::unique_ptr<ZSTD_DStream, Free> stream(ZSTD_createDStream());
    if (!stream) return std::nullopt;
    std::string text;
    std::string block(ZSTD_DStreamOutSize(), '\0');
    ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
    // Zero means a frame is fully decoded and flushed. Starting at 1 sends empty input to the
    // second loop, where it fails for giving no output.
    std::size_t left = 1;
    while (in.pos < in.size) {
        ZSTD_outBuffer out{block.data(), block.size(), 0};
        left = ZSTD_decompressStream(stream.get(), &out, &in);
        if (ZSTD_isError(left)) return std::nullopt;
        // Tested before the append, so at most one block is held beyond the limit.
        if (text.size() + out.pos > largest) return std::nullopt;
        text.append(block.data(), out.pos);
        if (left == 0 && in.pos < in.size) return std::nullopt;  // bytes after the frame
    }
    // Output still held back after the last input byte.
    while (left != 0) {
        // The input is used up, so each call can only flush what the decoder still holds. A call
        // that yields nothing while the frame is unfinished would otherwise repeat forever.
        ZSTD_outBuffer out{block.data(), block.size(), 0};
        left = ZSTD_decompressStream(stream.get(), &out, &in);
        if (ZSTD_isError(left) || out.pos == 0) return std::nullopt;  // a frame cut short
        if (text.size() + out.pos > largest) return std::nullopt;
        text.append(block.data(), out.pos);
    }
    return text;
}

ReleaseFiles::ReleaseFiles(ReleaseIndex index) : index_(std::move(index)) {
    // Reads index_, as the parameter has been moved from. The map holds positions in index_.files,
    // and emplace keeps the first of two files with the same MD5.
    for (std::size_t i = 0; i < index_.files.size(); ++i) byMd5_.emplace(index_.files[i].md5, i);
}

const StoredFile* ReleaseFiles::find(std::string_view md5) const {
    // The match is exact, so the digest must be in lower-case hex, as parseReleaseIndex accepts
    // it. The pointer returned leads into index_ and is good only as long as this object keeps it.
    auto found = byMd5_.find(std::string(md5));
    return found == byMd5_.end() ? nullptr : &index_.files[found->second];
}
