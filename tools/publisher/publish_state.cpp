/*
 * Turns a PublishState into lines of tab-separated fields and back. The first line tells the
 * version; each later line begins with a tag that decides which map or value its fields go to.
 * Reading stops with an exception at the first line that does not fit, so a caller never gets a
 * partly read state, while writing uses the newest header whatever version was read. The two
 * functions share one field order and must change together, and "store-pack" lines must precede
 * the "stored" lines that refer to them by number.
 */
#include "tools/publisher/publish_state.h"

#include "published/field_text.h"
#include "tools/publisher/publish_error.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace publisher {

namespace {

// Version 1 lacked the change time, inode and device of each file and the
// time each held file was last named; version 2 the digest and stamp of each
// held file; version 3 the chunk files; version 4 the chunk store. All are
// still read.
constexpr const char* kHeader = "halvory-publish state 5";
// Headers are compared as whole lines, so these texts must stay as they are for states already on
// disk to load.
constexpr const char* kHeaderVersion4 = "halvory-publish state 4";
constexpr const char* kHeaderVersion3 = "halvory-publish state 3";
constexpr const char* kHeaderVersion2 = "halvory-publish state 2";
constexpr const char* kHeaderVersion1 = "halvory-publish state 1";

// Takes the whole field or nothing: from_chars refuses an empty field, a leading space or "+" and
// a value too large for the type, and the end check refuses "12x".
template <class Number>
bool number(std::string_view text, Number& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Reads the five fields in the order putStamp writes them and leaves i behind the last. After a
// failure the rest are skipped and i stays short of that, so callers can still index f[i] before
// they look at the result.
bool stamp(const std::vector<std::string_view>& f, std::size_t& i, FileStamp& s) {
    return number(f[i++], s.size) && number(f[i++], s.modifiedNs) && number(f[i++], s.changedNs) &&
           number(f[i++], s.inode) && number(f[i++], s.device);
}

// Written without streams: a state has a few lines per game file.
template <class Number>
void put(std::string& out, Number value) {
    // A 64-bit integer takes at most 20 characters, sign included, so to_chars does not run out of
    // room and its error is not looked at.
    char text[24];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    out.append(text, end);
}

void putStamp(std::string& out, const FileStamp& s) {
    put(out, s.size);
    out += '\t';
    put(out, s.modifiedNs);
    out += '\t';
    put(out, s.changedNs);
    out += '\t';
    put(out, s.inode);
    out += '\t';
    put(out, s.device);
}

// A content's chunks: "<count>" and five fields per chunk, its pack by the
// number of its "store-pack" line.
bool storedChunks(const std::vector<std::string_view>& f, std::size_t i, const std::vector<std::string>& packs,
                  PublishState::Stored& stored) {
    std::size_t count = 0;
    // The count must account for the rest of the line: with the count in field 6, two chunks need
    // 7 + 5 * 2 = 17 fields.
    if (i >= f.size() || !number(f[i++], count) || f.size() != i + 5 * count) return false;
    std::uint64_t covered = 0;
    for (std::size_t c = 0; c < count; ++c) {
        PublishState::StoredChunk chunk;
        std::size_t pack = 0;
        chunk.sha256 = f[i++];
        if (!isLowerHex(chunk.sha256, 64) || !number(f[i++], chunk.length) || !number(f[i++], pack) ||
            pack >= packs.size() || !number(f[i++], chunk.offset) || !number(f[i++], chunk.packed) ||
            chunk.length == 0 || chunk.packed == 0)
            return false;
        // The number means something only within this one file; the state itself keeps the
        // SHA-256, so packs can be added or dropped without renumbering.
        chunk.pack = packs[pack];
        covered += chunk.length;
        stored.chunks.push_back(std::move(chunk));
    }
    // The chunks must add up to the content, as 200 and 100 do for a size of 300. An empty content
    // has size 0, no chunks and the mark "file", since "one" demands exactly one chunk.
    return covered == stored.size && (!stored.oneChunk || count == 1);
}

// The fields of a line between tabs, into a vector kept for the next line.
void splitInto(std::string_view line, std::vector<std::string_view>& fields) {
    // Keeps empty fields, so "a", two tabs and "b" give three, and a field's position stays fixed
    // when its value is empty. Even an empty line gives one field, which is why the reader can
    // look at f[0] unchecked.
    fields.clear();
    for (std::size_t start = 0;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return;
        start = tab + 1;
    }
}

// Each line of the text, without its line feed.
bool nextLine(std::string_view& text, std::string_view& line) {
    if (text.empty()) return false;
    const auto end = text.find('\n');
    line = text.substr(0, end);
    // A line feed at the very end leaves nothing behind and so makes no extra empty line; a last
    // line without one is still returned.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return true;
}

// Lines come in the order of each map: each goes in at its end.
template <class Map, class Key, class Value>
void putLast(Map& map, Key&& key, Value&& value) {
    // The end is only a hint: lines in another order still land in their place, just more slowly,
    // and a repeated key takes the later value.
    map.insert_or_assign(map.end(), std::forward<Key>(key), std::forward<Value>(value));
}

}  // namespace

std::optional<PublishState> loadPublishState(const std::string& path, std::int64_t now) {
    // Only a file that does not exist counts as a first run. Any other failure goes on to the open
    // below, so that an unreadable state is reported instead of being taken for none.
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PublishError("cannot read '" + path + "': " + std::strerror(errno));
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure, which must not become a huge size. An empty file reads without
    // error here and is then refused for its missing header.
    std::string whole(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    if (!in.read(whole.data(), static_cast<std::streamsize>(whole.size())))
        throw PublishError("cannot read '" + path + "': " + std::strerror(errno));
    // The line and its fields are views into `whole`, which must stay unchanged while lines are
    // read; what the state keeps is copied into strings.
    std::string_view text = whole;
    auto broken = [&path](std::size_t line) {
        return PublishError("'" + path + "' is damaged at line " + std::to_string(line) +
                            "; remove it and the next publish reads every file again");
    };
    PublishState state;
    std::string_view line;
    std::size_t lineNumber = 0;
    if (!nextLine(text, line) || (line != kHeader && line != kHeaderVersion4 && line != kHeaderVersion3 &&
                                  line != kHeaderVersion2 && line != kHeaderVersion1))
        throw broken(1);
    // Apart from version1, each flag means that version or a later one: a version 4 header sets
    // version4 and version3 but not version5, and a version 2 header sets none of them.
    const bool version1 = line == kHeaderVersion1;
    const bool version5 = line == kHeader;
    const bool version4 = version5 || line == kHeaderVersion4;
    const bool version3 = version4 || line == kHeaderVersion3;
    std::vector<std::string> packs;  // by the number of their line
    lineNumber = 1;
    std::vector<std::string_view> f;
    while (nextLine(text, line)) {
        ++lineNumber;
        // Fields separated by tabs; the last one is a name, which holds no
        // tab or line end (the names a list can carry).
        splitInto(line, f);
        // Stays false when no branch takes the line, so an unknown tag, a wrong number of fields
        // or a tag newer than the header's version counts as damage.
        bool ok = false;
        if (f[0] == "release" && f.size() == 2) {
            ok = number(f[1], state.release);
        } else if (f[0] == "issued" && f.size() == 2) {
            ok = number(f[1], state.issued);
        } else if (f[0] == "chunks-issued" && f.size() == 2 && version4) {
            ok = number(f[1], state.chunksIssued);
        } else if (f[0] == "chunked" && f.size() == 19 && version4) {
            PublishState::Chunked chunked;
            std::size_t i = 1;
            // From here on `ok` gathers the checks while the fields are still being taken. The
            // entry goes into the map even when one has failed, which does no harm because the
            // throw after the branches discards the whole state.
            ok = number(f[i++], chunked.release) && number(f[i++], chunked.named);
            const std::string md5(f[i++]);
            chunked.indexSha256 = f[i++];
            ok = ok && number(f[i++], chunked.indexSize) && stamp(f, i, chunked.indexStamp);
            chunked.packSha256 = f[i++];
            ok = ok && number(f[i++], chunked.packSize) && stamp(f, i, chunked.packStamp) && !f[i].empty();
            // The digests name files the publisher removes: nothing else passes.
            ok = ok && isLowerHex(md5, 32) && isLowerHex(chunked.indexSha256, 64) && isLowerHex(chunked.packSha256, 64);
            // The key is path and MD5 together, so several versions of one path can stand side by
            // side.
            putLast(state.chunked, PublishState::Version{std::string(f[i]), md5}, chunked);
        } else if (f[0] == "store-sizes" && f.size() == 5 && version5) {
            std::uint64_t normalisation = 0;
            // Read as unsigned so that a minus sign is refused; with the limit of 4 the cast to
            // int below cannot change the value.
            ok = number(f[1], state.storeSizes.smallest) && number(f[2], state.storeSizes.usual) &&
                 number(f[3], state.storeSizes.largest) && number(f[4], normalisation) && normalisation <= 4;
            state.storeSizes.normalisation = static_cast<int>(normalisation);
        } else if (f[0] == "store-live" && f.size() == 2 && version5) {
            state.liveIndex = f[1];
            ok = isLowerHex(state.liveIndex, 64);
        } else if (f[0] == "store-pack" && f.size() == 8 && version5) {
            PublishState::StorePack pack;
            std::size_t i = 2;
            ok = isLowerHex(f[1], 64) && number(f[i++], pack.size) && stamp(f, i, pack.stamp);
            // A pack's place in this vector is its number, counted from 0 in line order, and
            // "stored" lines look it up here.
            packs.emplace_back(f[1]);
            putLast(state.storePacks, packs.back(), pack);
        } else if (f[0] == "store-index" && f.size() >= 14 && version5) {
            PublishState::StoreIndex index;
            std::size_t i = 1, count = 0;
            ok = number(f[i++], index.release) && number(f[i++], index.named);
            const std::string sha256(f[i++]);
            ok = ok && isLowerHex(sha256, 64) && number(f[i++], index.size) && number(f[i++], index.textSize);
            index.textSha256 = f[i++];
            index.inputSha256 = f[i++];
            // An empty input digest is accepted because it stands for unknown; the text digest has
            // no such case and must be present.
            ok = ok && isLowerHex(index.textSha256, 64) &&
                 (index.inputSha256.empty() || isLowerHex(index.inputSha256, 64)) && stamp(f, i, index.stamp) &&
                 number(f[i++], count) && f.size() == i + count;
            // The packs of an index are written out as digests, not as numbers, and are not
            // compared with the "store-pack" lines.
            for (; ok && i < f.size(); ++i) {
                index.packs.emplace_back(f[i]);
                ok = isLowerHex(index.packs.back(), 64);
            }
            putLast(state.storeIndexes, sha256, std::move(index));
        } else if (f[0] == "stored" && f.size() >= 7 && version5) {
            PublishState::Stored stored;
            ok = number(f[1], stored.release) && number(f[2], stored.named) && isLowerHex(f[3], 32) &&
                 number(f[4], stored.size) && (f[5] == "one" || f[5] == "file");
            stored.oneChunk = f[5] == "one";
            // Only packs already read can be found, so a "stored" line placed before its
            // "store-pack" line is refused as damage.
            ok = ok && storedChunks(f, 6, packs, stored);
            putLast(state.stored, std::string(f[3]), std::move(stored));
        } else if (f[0] == "file" && f.size() == (version1 ? 6u : 9u)) {
            PublishState::Source source;
            auto& s = source.stamp;
            std::size_t i = 1;
            ok = number(f[i++], s.size) && number(f[i++], s.modifiedNs);
            if (version1) {
                s.changedNs = -1;
            } else {
                // Together with the two fields above, this is the order stamp() reads; they are
                // taken singly because version 1 ends after the second.
                ok = ok && number(f[i++], s.changedNs) && number(f[i++], s.inode) && number(f[i++], s.device);
            }
            source.md5 = f[i++];
            source.target = f[i++];
            ok = ok && !f[i].empty();
            putLast(state.sources, std::string(f[i]), source);
        } else if (f[0] == "held" && f.size() == (version1 ? 6u : version3 ? 13u : 7u)) {
            PublishState::Held held;
            std::size_t i = 1;
            ok = number(f[i++], held.release);
            if (version1)
                held.named = now;
            else
                ok = ok && number(f[i++], held.named);
            // i is at the kind when it is compared and moves on in the next line. Any word but
            // "zip" or "file" is damage, so `archive` is never set from an unknown one.
            ok = ok && number(f[i++], held.size) && (f[i] == "zip" || f[i] == "file");
            held.archive = f[i++] == "zip";
            held.md5 = f[i++];
            if (version3) {
                held.treeSha256 = f[i++];
                ok = ok && stamp(f, i, held.treeStamp);
            }
            ok = ok && !f[i].empty();
            putLast(state.held, std::string(f[i]), held);
        }
        // Checked once for all branches, so a new kind of line only has to set `ok`.
        if (!ok) throw broken(lineNumber);
    }
    return state;
}

std::string publishStateText(const PublishState& state) {
    std::string text;
    // A rough guess to save reallocations; the text may grow beyond it.
    text.reserve(256 * (state.sources.size() + state.held.size() + state.stored.size()));
    text += std::string(kHeader) + "\nrelease\t";
    put(text, state.release);
    text += "\nissued\t";
    put(text, state.issued);
    text += "\nchunks-issued\t";
    put(text, state.chunksIssued);
    text += '\n';
    // Names go in unescaped as the last field: a tab or line feed in one would break the line for
    // the reader. nameProblem refuses both, being below 0x20.
    for (const auto& [name, s] : state.sources) {
        text += "file\t";
        putStamp(text, s.stamp);
        text += '\t';
        text += s.md5;
        text += '\t';
        text += s.target;
        text += '\t';
        text += name;
        text += '\n';
    }
    for (const auto& [name, h] : state.held) {
        text += "held\t";
        put(text, h.release);
        text += '\t';
        put(text, h.named);
        text += '\t';
        put(text, h.size);
        text += h.archive ? "\tzip\t" : "\tfile\t";
        text += h.md5;
        text += '\t';
        text += h.treeSha256;
        text += '\t';
        putStamp(text, h.treeStamp);
        text += '\t';
        text += name;
        text += '\n';
    }
    for (const auto& [version, c] : state.chunked) {
        text += "chunked\t";
        put(text, c.release);
        text += '\t';
        put(text, c.named);
        text += "\t" + version.second + "\t" + c.indexSha256 + "\t";
        put(text, c.indexSize);
        text += '\t';
        putStamp(text, c.indexStamp);
        text += "\t" + c.packSha256 + "\t";
        put(text, c.packSize);
        text += '\t';
        putStamp(text, c.packStamp);
        // The path goes last, though it comes first in the key, as with the names of the other
        // lines.
        text += "\t" + version.first + "\n";
    }
    const auto& sizes = state.storeSizes;
    text += "store-sizes\t" + std::to_string(sizes.smallest) + "\t" + std::to_string(sizes.usual) + "\t" +
            std::to_string(sizes.largest) + "\t" + std::to_string(sizes.normalisation) + "\n";
    // Left out when empty, because the reader demands 64 hex digits on this line; without the
    // line, liveIndex stays empty on loading.
    if (!state.liveIndex.empty()) text += "store-live\t" + state.liveIndex + "\n";
    // Its keys are views of the digests in state.storePacks, which outlives this map.
    std::map<std::string_view, std::size_t> packNumbers;
    for (const auto& [sha256, pack] : state.storePacks) {
        // The size is taken before the insertion, so the first pack gets 0 and the next 1, the
        // same numbers the reader gives by counting the lines. One line must therefore be written
        // for each number.
        packNumbers.emplace(sha256, packNumbers.size());
        text += "store-pack\t" + sha256 + "\t";
        put(text, pack.size);
        text += '\t';
        putStamp(text, pack.stamp);
        text += '\n';
    }
    for (const auto& [sha256, index] : state.storeIndexes) {
        text += "store-index\t";
        put(text, index.release);
        text += '\t';
        put(text, index.named);
        text += "\t" + sha256 + "\t";
        put(text, index.size);
        text += '\t';
        put(text, index.textSize);
        text += "\t" + index.textSha256 + "\t" + index.inputSha256 + "\t";
        putStamp(text, index.stamp);
        text += '\t';
        // The count goes ahead of the digests so that the reader can tell a line that lost some of
        // them.
        put(text, index.packs.size());
        for (const auto& pack : index.packs) text += "\t" + pack;
        text += '\n';
    }
    for (const auto& [md5, stored] : state.stored) {
        // A content whose pack the state does not hold cannot be referenced.
        bool placed = true;
        // Writing such a content anyway would leave a line without a valid pack number, and the
        // reader would refuse the whole state for it. Leaving it out costs only this entry.
        for (const auto& chunk : stored.chunks) placed = placed && packNumbers.contains(chunk.pack);
        if (!placed) continue;
        text += "stored\t";
        put(text, stored.release);
        text += '\t';
        put(text, stored.named);
        text += "\t" + md5 + "\t";
        put(text, stored.size);
        text += stored.oneChunk ? "\tone\t" : "\tfile\t";
        put(text, stored.chunks.size());
        for (const auto& chunk : stored.chunks) {
            text += "\t" + chunk.sha256 + "\t";
            put(text, chunk.length);
            text += '\t';
            // at() cannot throw here, since contents with an unnumbered pack were skipped above.
            put(text, packNumbers.at(chunk.pack));
            text += '\t';
            put(text, chunk.offset);
            text += '\t';
            put(text, chunk.packed);
        }
        text += '\n';
    }
    return text;
}

}  // namespace publisher
