/*
 * Reads and writes the publisher's memory between runs as text: a header line with the format
 * version, then one record per line, its kind in the first field and tabs between fields.
 * loadPublishState lets the header decide which record kinds and field counts are valid, and
 * throws at the first line that does not fit instead of returning a partial state.
 * publishStateText writes the newest format only, so an older state is upgraded when it is loaded
 * and written again. Both functions must agree on the order of fields, and a changed order needs a
 * new header.
 */
#include "tools/publisher/publish_state.h"

#include "published/field_text.h"
#include "tools/publisher/publish_error.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace publisher {

namespace {

// Version 1 lacked the change time, inode and device of each file and the
// time each held file was last named; version 2 the digest and stamp of each
// held file; version 3 the chunk files. All are still read.
constexpr const char* kHeader = "halvory-publish state 4";
constexpr const char* kHeaderVersion3 = "halvory-publish state 3";
constexpr const char* kHeaderVersion2 = "halvory-publish state 2";
constexpr const char* kHeaderVersion1 = "halvory-publish state 1";

// The whole field must be the number: "12x" fails because parsing ends before the x, and an empty
// or overflowing field fails with an error code.
template <class Number>
bool number(std::string_view text, Number& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Reads five fields from i on. The caller has checked the field count, so the indexes stay in
// range. After a failure i stands short of the stamp's end, which does no harm as the line is then
// refused.
bool stamp(const std::vector<std::string_view>& f, std::size_t& i, FileStamp& s) {
    return number(f[i++], s.size) && number(f[i++], s.modifiedNs) && number(f[i++], s.changedNs) &&
           number(f[i++], s.inode) && number(f[i++], s.device);
}

// The order must stay the one that stamp() reads.
void putStamp(std::ostream& out, const FileStamp& s) {
    out << s.size << "\t" << s.modifiedNs << "\t" << s.changedNs << "\t" << s.inode << "\t" << s.device;
}

}  // namespace

std::optional<PublishState> loadPublishState(const std::string& path, std::int64_t now) {
    // Only a file known to be absent counts as a first run. Any other error of access() goes on to
    // the open below, which reports what it cannot read.
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PublishError("cannot read '" + path + "': " + std::strerror(errno));
    auto broken = [&path](std::size_t line) {
        return PublishError("'" + path + "' is damaged at line " + std::to_string(line) +
                            "; remove it and the next publish reads every file again");
    };
    PublishState state;
    std::string line;
    std::size_t lineNumber = 0;
    if (!std::getline(in, line) ||
        (line != kHeader && line != kHeaderVersion3 && line != kHeaderVersion2 && line != kHeaderVersion1))
        throw broken(1);
    // version1 and version4 mean exactly that version, while version3 means 3 or later.
    const bool version1 = line == kHeaderVersion1;
    const bool version4 = line == kHeader;
    const bool version3 = version4 || line == kHeaderVersion3;
    lineNumber = 1;
    while (std::getline(in, line)) {
        ++lineNumber;
        // Fields separated by tabs; the last one is a name, which holds no
        // tab or line end (the names a list can carry).
        const auto f = splitAt(line, '\t');
        // Stays false for an unknown kind, a wrong number of fields or a kind that the header's
        // version did not have, so each of these counts as damage.
        bool ok = false;
        if (f[0] == "release" && f.size() == 2) {
            ok = number(f[1], state.release);
        } else if (f[0] == "issued" && f.size() == 2) {
            ok = number(f[1], state.issued);
        } else if (f[0] == "chunks-issued" && f.size() == 2 && version4) {
            ok = number(f[1], state.chunksIssued);
        } else if (f[0] == "chunked" && f.size() == 19 && version4) {
            // Of the 19 fields, 1 to 3 are release, time and MD5, 4 to 10 the index's digest, size
            // and stamp, 11 to 17 the same for the pack, and 18 the name.
            PublishState::Chunked chunked;
            std::size_t i = 1;
            ok = number(f[i++], chunked.release) && number(f[i++], chunked.named);
            const std::string md5(f[i++]);
            chunked.indexSha256 = f[i++];
            ok = ok && number(f[i++], chunked.indexSize) && stamp(f, i, chunked.indexStamp);
            chunked.packSha256 = f[i++];
            ok = ok && number(f[i++], chunked.packSize) && stamp(f, i, chunked.packStamp) && !f[i].empty();
            // The digests name files the publisher removes: nothing else passes.
            ok = ok && isLowerHex(md5, 32) && isLowerHex(chunked.indexSha256, 64) && isLowerHex(chunked.packSha256, 64);
            state.chunked[{std::string(f[i]), md5}] = chunked;
        } else if (f[0] == "file" && f.size() == (version1 ? 6u : 9u)) {
            // Six fields in version 1; the change time, inode and device make it nine.
            PublishState::Source source;
            auto& s = source.stamp;
            std::size_t i = 1;
            ok = number(f[i++], s.size) && number(f[i++], s.modifiedNs);
            if (version1) {
                s.changedNs = -1;
            } else {
                ok = ok && number(f[i++], s.changedNs) && number(f[i++], s.inode) && number(f[i++], s.device);
            }
            source.md5 = f[i++];
            source.target = f[i++];
            ok = ok && !f[i].empty();
            state.sources[std::string(f[i])] = source;
        } else if (f[0] == "held" && f.size() == (version1 ? 6u : version3 ? 13u : 7u)) {
            // Version 1 has six fields, version 2 adds the time of naming for seven, and version 3
            // adds a digest and five stamp fields for thirteen.
            PublishState::Held held;
            std::size_t i = 1;
            ok = number(f[i++], held.release);
            if (version1)
                held.named = now;
            else
                ok = ok && number(f[i++], held.named);
            // Other words are refused here, so whatever is not "zip" below is a plain file.
            ok = ok && number(f[i++], held.size) && (f[i] == "zip" || f[i] == "file");
            held.archive = f[i++] == "zip";
            held.md5 = f[i++];
            if (version3) {
                held.treeSha256 = f[i++];
                ok = ok && stamp(f, i, held.treeStamp);
            }
            ok = ok && !f[i].empty();
            state.held[std::string(f[i])] = held;
        }
        if (!ok) throw broken(lineNumber);
    }
    return state;
}

// The maps are walked in key order, so equal states give equal text.
std::string publishStateText(const PublishState& state) {
    std::ostringstream out;
    out << kHeader << "\nrelease\t" << state.release << "\nissued\t" << state.issued << "\nchunks-issued\t"
        << state.chunksIssued << "\n";
    for (const auto& [name, s] : state.sources)
        out << "file\t" << s.stamp.size << "\t" << s.stamp.modifiedNs << "\t" << s.stamp.changedNs << "\t"
            << s.stamp.inode << "\t" << s.stamp.device << "\t" << s.md5 << "\t" << s.target << "\t" << name << "\n";
    for (const auto& [name, h] : state.held) {
        out << "held\t" << h.release << "\t" << h.named << "\t" << h.size << "\t" << (h.archive ? "zip" : "file")
            << "\t" << h.md5 << "\t" << h.treeSha256 << "\t";
        putStamp(out, h.treeStamp);
        out << "\t" << name << "\n";
    }
    // The key's MD5 goes among the fields, but its path goes last, where the reader expects the
    // name.
    for (const auto& [version, c] : state.chunked) {
        out << "chunked\t" << c.release << "\t" << c.named << "\t" << version.second << "\t" << c.indexSha256 << "\t"
            << c.indexSize << "\t";
        putStamp(out, c.indexStamp);
        out << "\t" << c.packSha256 << "\t" << c.packSize << "\t";
        putStamp(out, c.packStamp);
        out << "\t" << version.first << "\n";
    }
    return out.str();
}

}  // namespace publisher
