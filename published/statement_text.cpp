/*
 * Writes a signed statement as its lines, reads such lines back, and joins or cuts a ".sig" file.
 * The parser walks one string_view that nextLine shortens line by line, keeps the values as views,
 * and fills a statement only once every check has passed. The cut of a ".sig" file returns views
 * into the caller's text, which has to outlive them.
 */
#include "published/statement_text.h"

#include "published/field_text.h"

#include <array>
#include <charconv>
#include <ctime>

namespace {

// The order is the format: parseStatementText reads its values by index (0 role to 4 issued) and
// statementText writes the same order, so a change here has to be made in both.
constexpr std::array<std::string_view, 5> kFields{"role", "version", "size", "sha256", "issued"};
constexpr std::string_view kExpiresField = "expires: ";
constexpr std::string_view kSignatureField = "signature: ";

// Compares against wordOf, so a new role has to be added to this list and to that switch, where a
// role without a case is written as "filelist".
std::optional<StatementRole> roleNamed(std::string_view word) {
    for (auto role : {StatementRole::Launcher, StatementRole::FileList, StatementRole::Chunks})
        if (wordOf(role) == word) return role;
    return std::nullopt;
}

// Splits off the next line, without its LF (and a CR before it).
std::optional<std::string_view> nextLine(std::string_view& text) {
    auto end = text.find('\n');
    if (end == std::string_view::npos) {
        // Text left without an LF still counts as a last line: "a\nb" gives "a", then "b", then
        // nothing. A lone LF gives an empty line, which is not the same as nothing.
        if (text.empty()) return std::nullopt;
        end = text.size();
    }
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == text.size() ? end : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

std::string_view wordOf(StatementRole role) {
    switch (role) {
        case StatementRole::Launcher:
            return "launcher";
        case StatementRole::Chunks:
            return "chunks";
        case StatementRole::FileList:
            break;
    }
    return "filelist";
}

std::string formatIssueTime(std::int64_t seconds) {
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::optional<std::int64_t> parseIssueTime(std::string_view text) {
    if (text.size() != 20) return std::nullopt;
    std::tm parts{};
    std::string copy(text);
    const char* end = strptime(copy.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    if (!end || *end != '\0') return std::nullopt;
    // timegm carries a day too many into the next month: 2026-02-30 becomes 2026-03-02.
    std::int64_t seconds = timegm(&parts);
    // strptime takes "2026-02-30"; only a time that reads back the same is one.
    if (formatIssueTime(seconds) != text) return std::nullopt;
    return seconds;
}

std::string timesProblem(const SignedStatement& statement) {
    if (!statement.expires || *statement.expires > statement.issued) return {};
    return "it expires at " + formatIssueTime(*statement.expires) + ", not after it was issued (" +
           formatIssueTime(statement.issued) + "); it is never valid";
}

std::string statementText(const SignedStatement& statement) {
    return "role: " + std::string(wordOf(statement.role)) + "\nversion: " + statement.version +
           "\nsize: " + std::to_string(statement.size) + "\nsha256: " + statement.sha256 +
           "\nissued: " + formatIssueTime(statement.issued) + "\n" +
           (statement.expires ? "expires: " + formatIssueTime(*statement.expires) + "\n" : std::string());
}

std::optional<SignedStatement> parseStatementText(std::string_view text) {
    std::array<std::string_view, kFields.size()> values;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        auto line = nextLine(text);
        // starts_with comes first because substr throws when its start lies past the end of a
        // shorter line.
        if (!line || !line->starts_with(kFields[i]) || line->substr(kFields[i].size(), 2) != ": ") return std::nullopt;
        values[i] = line->substr(kFields[i].size() + 2);
    }
    std::optional<std::int64_t> expires;
    // Even a blank line after the fifth is refused here, as it lacks the field's name.
    if (auto line = nextLine(text)) {
        if (!line->starts_with(kExpiresField) || !(expires = parseIssueTime(line->substr(kExpiresField.size()))))
            return std::nullopt;
    }
    if (!text.empty()) return std::nullopt;

    SignedStatement statement;
    auto role = roleNamed(values[0]);
    auto issued = parseIssueTime(values[4]);
    // from_chars stops at the first character that is no digit, so "12x" leaves end short of the
    // value's end; a number past 64 bits sets error.
    auto [end, error] = std::from_chars(values[2].data(), values[2].data() + values[2].size(), statement.size);
    if (!role || !issued || error != std::errc() || end != values[2].data() + values[2].size() || values[1].empty() ||
        !isLowerHex(values[3], 64))
        return std::nullopt;
    statement.role = *role;
    statement.version = values[1];
    statement.sha256 = values[3];
    statement.issued = *issued;
    statement.expires = expires;
    return statement;
}

// signedText has to end in LF, or the signature gets no line of its own and splitStatementFile
// finds none.
std::string statementFileText(std::string_view signedText, std::string_view signatureBase64) {
    return std::string(signedText) + std::string(kSignatureField) + std::string(signatureBase64) + "\n";
}

std::optional<StatementFileParts> splitStatementFile(std::string_view fileText) {
    auto at = fileText.rfind(kSignatureField);
    if (at == std::string_view::npos || (at != 0 && fileText[at - 1] != '\n')) return std::nullopt;
    std::string_view rest = fileText.substr(at + kSignatureField.size());
    auto signature = nextLine(rest);
    if (!signature || !rest.empty()) return std::nullopt;
    // The signed part keeps its last LF and any CR exactly as in the file, since the signature
    // covers those bytes.
    return StatementFileParts{fileText.substr(0, at), *signature};
}
