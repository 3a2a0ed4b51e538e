#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What an operator signs for a published file: which file it is for, its
// version, its exact size and SHA-256, and when it was issued. A ".sig" file
// holds these lines, then one line "signature: " with the Base64 of the
// Ed25519 signature over every byte before that line:
//
//   role: filelist
//   version: 2.0.1
//   size: 48213
//   sha256: <64 lower-case hex digits>
//   issued: 2026-12-15T10:00:00Z
//   expires: 2027-01-14T10:00:00Z      (optional; after the issue time)
//   signature: <Base64 of 64 bytes>
//
// A signature over the role and the digest cannot be moved to another file,
// the issue time lets a launcher refuse an older statement replayed, and the
// expiry ends a list that a server keeps serving long after its time.
// Chunks: the chunk manifest of large files, signed with the list key.
enum class StatementRole { Launcher, FileList, Chunks };

std::string_view wordOf(StatementRole role);  // "launcher", "filelist", "chunks"

struct SignedStatement {
    StatementRole role = StatementRole::FileList;
    std::string version;
    std::uint64_t size = 0;
    std::string sha256;
    std::int64_t issued = 0;                // seconds since 1970, UTC
    std::optional<std::int64_t> expires{};  // none: valid until a newer one is taken

    bool operator==(const SignedStatement&) const = default;
};

// The lines that are signed, each ending in LF.
std::string statementText(const SignedStatement& statement);

// The statement those lines state: exactly the five, in order, and the
// expiry or nothing after them (a CR before an LF is taken), with a known
// role, a version, a decimal size, a digest of 64 lower-case hex digits and
// times; nothing otherwise.
std::optional<SignedStatement> parseStatementText(std::string_view text);

// Why the statement's times can never let it be taken, in words for the
// log: an expiry that is not after its issue time ends it before it begins.
// Empty when its times can (none of this says whether it has expired yet).
std::string timesProblem(const SignedStatement& statement);

// "YYYY-MM-DDTHH:MM:SSZ"; nothing for any other shape.
std::string formatIssueTime(std::int64_t seconds);
std::optional<std::int64_t> parseIssueTime(std::string_view text);

// A ".sig" file: the signed lines, then the signature line.
std::string statementFileText(std::string_view signedText, std::string_view signatureBase64);

// A ".sig" file cut into the bytes that are signed and the signature's
// Base64; nothing when it has no signature line, or lines after it.
struct StatementFileParts {
    std::string_view signedText;
    std::string_view signatureBase64;
};
std::optional<StatementFileParts> splitStatementFile(std::string_view fileText);
