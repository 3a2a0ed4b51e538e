/*
 * Stores a server's file list and its statement on disk beside a validators file, and reads them
 * back. The validators name the server and hold a SHA-256, Last-Modified and ETag for each copy.
 * Reading starts from them: a copy is accepted if the server matches and its bytes still have the
 * recorded digest, and is otherwise left unset. Writing goes the other way, copies first and
 * validators last.
 */
#include "update/held_file_list.h"

#include "core/launcher_files.h"
#include "net/sha256_digest.h"
#include "platform/atomic_file.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

namespace {

std::string sha256Of(const std::string& bytes) {
    Sha256Digest digest;
    digest.add(bytes.data(), bytes.size());
    return digest.finishHex();
}

std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end does not set bad(), so an empty file gives an empty string, not nullopt.
    if (in.bad()) return std::nullopt;
    return bytes;
}

// "name|sha256|last-modified|etag": the ETag last, as it may hold a "|".
struct ValidatorLine {
    std::string sha256;
    std::string lastModified;
    std::string etag;
};

std::optional<ValidatorLine> parseLine(const std::string& line, const std::string& name) {
    // The bar is part of the match, so a line starting "listing|" is not taken for "list".
    if (line.rfind(name + "|", 0) != 0) return std::nullopt;
    std::string_view rest(line);
    rest.remove_prefix(name.size() + 1);
    std::size_t first = rest.find('|');
    if (first == std::string_view::npos) return std::nullopt;
    // Only the first two bars after the name split: "list|ab|Mon|x|y" gives "ab", "Mon" and the
    // ETag "x|y".
    std::size_t second = rest.find('|', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    return ValidatorLine{std::string(rest.substr(0, first)), std::string(rest.substr(first + 1, second - first - 1)),
                         std::string(rest.substr(second + 1))};
}

void readCopy(const std::string& path, const std::optional<ValidatorLine>& line, HeldCopy& copy) {
    if (!line) return;
    std::optional<std::string> bytes = readWhole(path);
    // Nothing is set in copy before the digest matches, so an ETag is not paired with bytes it was
    // not stored for.
    if (!bytes || sha256Of(*bytes) != line->sha256) return;
    copy.bytes = std::move(*bytes);
    copy.etag = line->etag;
    copy.lastModified = line->lastModified;
    copy.present = true;
}

std::string lineOf(const std::string& name, const HeldCopy& copy) {
    return name + "|" + sha256Of(copy.bytes) + "|" + copy.lastModified + "|" + copy.etag + "\r\n";
}

}  // namespace

HeldFileList readHeldFileList(const std::string& folder, const std::string& server) {
    HeldFileList held;
    held.server = server;
    std::optional<std::string> text = readWhole(folder + kHeldListValidatorsName);
    if (!text) return held;
    std::istringstream lines(*text);
    std::optional<ValidatorLine> list, statement;
    bool sameServer = false;
    for (std::string line; std::getline(lines, line);) {
        // getline splits at the line feed and leaves the carriage return that lineOf wrote, which
        // would otherwise end up in the ETag.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "server|" + server) sameServer = true;
        if (auto found = parseLine(line, "list")) list = found;
        if (auto found = parseLine(line, "statement")) statement = found;
    }
    // Decided after the loop, so the server line may stand anywhere in the file.
    if (!sameServer) return held;
    readCopy(folder + kHeldFileListName, list, held.list);
    readCopy(folder + kHeldListStatementName, statement, held.statement);
    return held;
}

bool writeHeldFileList(const std::string& folder, const HeldFileList& held) {
    std::string validators = "server|" + held.server + "\r\n";
    bool written = true;
    if (held.list.present) {
        // The write stands before "&& written", so a second copy is still written after the first
        // failed. If the run ends before the validators are replaced, the old digest does not
        // match a changed copy and readCopy drops it.
        written = writeFileAtomically(folder + kHeldFileListName, held.list.bytes) && written;
        validators += lineOf("list", held.list);
    }
    if (held.statement.present) {
        written = writeFileAtomically(folder + kHeldListStatementName, held.statement.bytes) && written;
        validators += lineOf("statement", held.statement);
    }
    // Validators for a copy that could not be written would vouch for the old one.
    if (!written) validators = "server|\r\n";
    // A failed copy makes the result false even when this write succeeds.
    return writeFileAtomically(folder + kHeldListValidatorsName, validators) && written;
}
