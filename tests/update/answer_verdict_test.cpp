/*
 * Checks judgeAnswer, which turns what was asked of a server and what came back into a verdict,
 * through two tables of cases. The first table asks for a part of a file whose length is known,
 * the second for the first part of an archive whose length the answer has yet to tell. Small
 * builders make the asked part and the fetch result, and expectVerdicts judges each row and
 * compares the verdict's kind, reason, learned length and wait. What a row leaves out is expected
 * to be empty, so a row without a learned length also checks that none was learned.
 */
#include "update/download/answer_verdict.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using Kind = PartVerdict::Kind;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// A part of a known file: bytes 1000-1999 of 5000.
AskedPart known(bool asIs = false, bool chunkPack = false) {
    // Both ends of the range count, so 1000 to 1999 is 1000 bytes. That is what a row's received
    // is measured against: 999 is one short.
    return {.range = {1000, 1999},
            .fileLength = 5000,
            .largestLength = 70000,
            .contentSize = 4800,
            .partSize = 2 * kMiB,
            .asIs = asIs,
            .chunkPack = chunkPack};
}

// The first part of an archive asked without its length.
AskedPart firstOfArchive() {
    // With no file length to compare with, the server's length is held against largestLength
    // instead. The limit itself is still accepted: 4194304 passes and 4194305 does not.
    return {.range = ByteRange::ofLength(0, 2 * kMiB),
            .fileLength = std::nullopt,
            .largestLength = 4 * kMiB,
            .contentSize = 3 * kMiB,
            .partSize = 2 * kMiB};
}

// Sets no error: the transfer itself ended well, though its body may still be too short or its
// length wrong.
FetchResult completed(long status, std::optional<std::uint64_t> length) { return {.status = status, .length = length}; }

// The reason is given as the transfer would report it. A Failed verdict hands it on word for word,
// except for a slow transfer, where the speed limit is named instead.
FetchResult failed(long status, FetchError::Kind kind, std::string reason,
                   std::optional<std::uint64_t> length = std::nullopt,
                   std::optional<std::chrono::seconds> retryAfter = std::nullopt) {
    FetchResult result{.status = status, .length = length};
    result.error = FetchError{kind, 0, std::move(reason)};
    result.retryAfter = retryAfter;
    return result;
}

// An answer whose status alone makes it a failure. That includes 200, since a range was asked for
// and 206 is the status of a partial answer. Its reason is built from the status, such as "HTTP
// 404".
FetchResult statusPage(long status, std::optional<std::uint64_t> length = std::nullopt,
                       std::optional<std::chrono::seconds> retryAfter = std::nullopt) {
    return failed(status, FetchError::Kind::Status, "HTTP " + std::to_string(status), length, retryAfter);
}

// One row: the part asked for, the answer to it, and the verdict expected.
struct Case {
    const char* name;
    AskedPart asked;
    PartAnswer answer;
    Kind kind;
    std::string why;
    // Set only where the server's length was unknown before and the answer gave a usable one.
    std::optional<std::uint64_t> learned = std::nullopt;
    // Set only in the Busy rows, where it is the Retry-After of the answer.
    std::optional<std::chrono::seconds> wait = std::nullopt;
};

void expectVerdicts(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // The checks below do not end the loop, so a failure needs the name of its row to be found
        // in the table.
        SCOPED_TRACE(c.name);
        const PartVerdict verdict = judgeAnswer(c.asked, c.answer);
        EXPECT_EQ(verdict.kind, c.kind);
        EXPECT_EQ(verdict.why, c.why);
        // Two optionals are equal when both are empty or both hold the same value, so a length
        // learned without need fails here.
        EXPECT_EQ(verdict.learnedLength, c.learned);
        EXPECT_EQ(verdict.wait, c.wait);
    }
}

}  // namespace

// Every kind of verdict, for a part whose file's length is known.
TEST(JudgeAnswer, EachAnswerToAPartGetsItsVerdict) {
    // The second name is failedKind because a local called failed would hide the builder failed()
    // that the rows call.
    const Kind part = Kind::Part, failedKind = Kind::Failed;
    // Some rows pin which rule wins. A win of the other transfer gives Lost even over a failure.
    // Retry-After makes an answer Busy only with 429 or 503; with 500 it stays Failed. A 200 for a
    // range is RangeIgnored whether it names 5000 bytes or 6000. A 206 that names 5200 bytes
    // instead of 5000 depends on the file: OtherFile for an as-is file, Gone for a chunk pack, and
    // Failed for an archive.
    expectVerdicts({
        {"every byte", known(), {.result = completed(206, 5000), .received = 1000}, part, ""},
        {"every byte of an as-is file", known(true), {.result = completed(206, 5000), .received = 1000}, part, ""},
        {"a whole file for the range",
         known(),
         {.result = statusPage(200, 5000)},
         Kind::RangeIgnored,
         "the whole file came for a range"},
        {"a whole file of another length for the range",
         known(true),
         {.result = statusPage(200, 6000)},
         Kind::RangeIgnored,
         "the whole file came for a range"},
        {"another length for an as-is file",
         known(true),
         {.result = completed(206, 5200), .received = 1000},
         Kind::OtherFile,
         "its file there holds 5200 bytes, not 5000"},
        // An archive is named by its content: another length is a broken answer.
        {"another length for an archive",
         known(),
         {.result = completed(206, 5200), .received = 1000},
         failedKind,
         "its file there holds 5200 bytes, not 5000"},
        {"404", known(), {.result = statusPage(404)}, Kind::Gone, "HTTP 404"},
        {"410", known(true), {.result = statusPage(410)}, Kind::Gone, "HTTP 410"},
        {"a chunk pack of another length",
         known(false, true),
         {.result = completed(206, 5200), .received = 1000},
         Kind::Gone,
         "its file there holds 5200 bytes, not 5000"},
        {"429 with Retry-After",
         known(),
         {.result = statusPage(429, std::nullopt, 30s)},
         Kind::Busy,
         "HTTP 429",
         std::nullopt,
         30s},
        {"503 with Retry-After",
         known(),
         {.result = statusPage(503, std::nullopt, 1s)},
         Kind::Busy,
         "HTTP 503",
         std::nullopt,
         1s},
        {"429 without Retry-After", known(), {.result = statusPage(429)}, failedKind, "HTTP 429"},
        {"503 without Retry-After", known(), {.result = statusPage(503)}, failedKind, "HTTP 503"},
        {"Retry-After on another status",
         known(),
         {.result = statusPage(500, std::nullopt, 5s)},
         failedKind,
         "HTTP 500"},
        {"the other transfer won",
         known(),
         {.result = completed(206, 5000), .received = 1000, .otherTransferWon = true},
         Kind::Lost,
         ""},
        {"the other transfer won over a failure",
         known(),
         {.result = failed(206, FetchError::Kind::Cancelled, "aborted"), .received = 10, .otherTransferWon = true},
         Kind::Lost,
         ""},
        {"a short body",
         known(),
         {.result = completed(206, 5000), .received = 999},
         failedKind,
         "the answer held 999 of its 1000 bytes"},
        {"no body", known(), {.result = completed(206, 5000)}, failedKind, "the answer held 0 of its 1000 bytes"},
        {"a reset",
         known(),
         {.result = failed(206, FetchError::Kind::Broken, "Connection reset by peer"), .received = 400},
         failedKind,
         "Connection reset by peer"},
        {"no connection",
         known(),
         {.result = failed(0, FetchError::Kind::Unreachable, "Could not connect to server")},
         failedKind,
         "Could not connect to server"},
        {"an error page", known(), {.result = statusPage(500)}, failedKind, "HTTP 500"},
        {"a refused range", known(), {.result = statusPage(416)}, failedKind, "HTTP 416"},
        {"more bytes than the range",
         known(),
         {.result =
              failed(206, FetchError::Kind::SinkRefused, "Failed writing received data to disk/application", 5000),
          .received = 1000,
          .overran = true},
         failedKind,
         "Failed writing received data to disk/application"},
        {"slow",
         known(),
         {.result = failed(206, FetchError::Kind::Cancelled, "aborted", 5000),
          .received = 10,
          .slow = true,
          .slowLimit = 2048},
         failedKind,
         "slower than 2048 bytes a second"},
    });
}

// The first part of an archive asked without its length: its answer must
// name a length an archive of the file may have, and teaches it only when
// the part came whole.
TEST(JudgeAnswer, TheFirstPartOfAnArchiveTeachesItsLengthOnlyWhenItCameWhole) {
    // A whole part is the smaller of the asked range and the named length: 1572864 bytes suffice
    // for an archive of that length, while one of 3 MiB + 5 needs the full 2097152. The length is
    // judged before the body, so an answer without one is BadLength even when it is also short. A
    // 200 with a usable length teaches it as well, though its verdict is RangeIgnored. A reset, a
    // 404 or a busy server keeps its own verdict, although no length came with it.
    expectVerdicts({
        {"an archive shorter than a part",
         firstOfArchive(),
         {.result = completed(206, 3 * kMiB / 2), .received = 3 * kMiB / 2},
         Kind::Part,
         "",
         3 * kMiB / 2},
        {"an archive longer than a part",
         firstOfArchive(),
         {.result = completed(206, 3 * kMiB + 5), .received = 2 * kMiB},
         Kind::Part,
         "",
         3 * kMiB + 5},
        {"the largest archive of its file",
         firstOfArchive(),
         {.result = completed(206, 4 * kMiB), .received = 2 * kMiB},
         Kind::Part,
         "",
         4 * kMiB},
        {"a short answer",
         firstOfArchive(),
         {.result = completed(206, 3 * kMiB), .received = kMiB},
         Kind::Failed,
         "the answer held 1048576 of its 2097152 bytes"},
        {"a whole archive for the range",
         firstOfArchive(),
         {.result = statusPage(200, 3 * kMiB)},
         Kind::RangeIgnored,
         "the whole file came for a range",
         3 * kMiB},
        {"no length",
         firstOfArchive(),
         {.result = completed(206, std::nullopt), .received = kMiB},
         Kind::BadLength,
         "the server sent no length"},
        {"no length with the whole archive",
         firstOfArchive(),
         {.result = statusPage(200)},
         Kind::BadLength,
         "the server sent no length"},
        {"a zero length",
         firstOfArchive(),
         {.result = completed(206, 0)},
         Kind::BadLength,
         "the server's length 0 is no archive's of 3145728 bytes"},
        {"too large a length",
         firstOfArchive(),
         {.result = completed(206, 4 * kMiB + 1), .received = 2 * kMiB},
         Kind::BadLength,
         "the server's length 4194305 is no archive's of 3145728 bytes"},
        // Nothing was answered about the length: nothing is judged of it.
        {"a reset",
         firstOfArchive(),
         {.result = failed(206, FetchError::Kind::Broken, "Connection reset by peer")},
         Kind::Failed,
         "Connection reset by peer"},
        {"404", firstOfArchive(), {.result = statusPage(404)}, Kind::Gone, "HTTP 404"},
        {"busy",
         firstOfArchive(),
         {.result = statusPage(503, std::nullopt, 2s)},
         Kind::Busy,
         "HTTP 503",
         std::nullopt,
         2s},
    });
}
