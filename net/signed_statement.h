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
//   signature: <Base64 of 64 bytes>
//
// A signature over the role and the digest cannot be moved to another file,
// and the issue time lets a launcher refuse an older statement replayed.
enum class StatementRole { Launcher, FileList };

std::string_view wordOf(StatementRole role);  // "launcher", "filelist"

struct SignedStatement {
    StatementRole role = StatementRole::FileList;
    std::string version;
    std::uint64_t size = 0;
    std::string sha256;
    std::int64_t issued = 0;  // seconds since 1970, UTC
};

// The lines that are signed, each ending in LF.
std::string statementText(const SignedStatement& statement);

// "YYYY-MM-DDTHH:MM:SSZ"; nothing for any other shape.
std::string formatIssueTime(std::int64_t seconds);
std::optional<std::int64_t> parseIssueTime(std::string_view text);

// A ".sig" file's statement when its signature verifies against the key and
// it is for role; otherwise why not, in words for the log.
struct StatementReading {
    std::optional<SignedStatement> statement;
    std::string problem;
};
StatementReading readSignedStatement(std::string_view fileText, std::string_view publicKeyBase64,
                                     StatementRole role);
