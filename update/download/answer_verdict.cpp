/*
 * Turns the end of one part's transfer into a single verdict through a chain of tests in which the
 * first match wins. A lost race comes first, then the archive's length where it was not known,
 * then whole parts and ignored ranges, and last the kinds of failure. The order matters, as one
 * answer can meet several tests.
 */
#include "update/download/answer_verdict.h"

#include "update/moved_on.h"

#include <algorithm>

namespace {

std::string lengthsDiffer(std::uint64_t there, std::uint64_t expected) {
    return "its file there holds " + std::to_string(there) + " bytes, not " + std::to_string(expected);
}

}  // namespace

PartVerdict judgeAnswer(const AskedPart& asked, const PartAnswer& answer) {
    using Kind = PartVerdict::Kind;
    const FetchResult& result = answer.result;
    PartVerdict verdict;
    if (answer.otherTransferWon) return {Kind::Lost};
    // A 200 here is a failed fetch of kind Status, so ok() is false and such an answer can never
    // pass as a whole part.
    const bool rangeIgnored = result.failedWith(FetchError::Kind::Status) && result.status == 200;
    ByteRange range = asked.range;
    std::optional<std::uint64_t> fileLength = asked.fileLength;
    if (!fileLength && (result.ok() || rangeIgnored)) {
        const auto total = result.length;
        if (!total || *total == 0 || *total > asked.largestLength)
            return {Kind::BadLength, total ? "the server's length " + std::to_string(*total) + " is no archive's of " +
                                                 std::to_string(asked.contentSize) + " bytes"
                                           : std::string("the server sent no length")};
        // A short answer teaches nothing: the part is asked again whole.
        if (rangeIgnored || answer.received == std::min(*total, asked.partSize)) {
            // The range shrinks to what the archive can fill: with a partSize of 1000 and a total
            // of 300, 300 bytes received are the whole part. With 200 received, fileLength stays
            // empty and the verdict ends as Failed.
            verdict.learnedLength = total;
            fileLength = total;
            range = ByteRange::ofLength(0, std::min(*total, asked.partSize));
        }
    }
    const bool otherFile = result.ok() && result.length && fileLength && *result.length != *fileLength;
    // Only a file published as it is gets this verdict; for a chunk pack another length ends as
    // Gone below, for an archive usually as Failed.
    if (otherFile && asked.asIs) {
        verdict.kind = Kind::OtherFile;
        verdict.why = lengthsDiffer(*result.length, *fileLength);
        return verdict;
    }
    const bool whole = result.ok() && !otherFile && fileLength && answer.received == range.length();
    if (whole) {
        verdict.kind = Kind::Part;
        return verdict;
    }
    if (rangeIgnored) {
        verdict.kind = Kind::RangeIgnored;
        verdict.why = "the whole file came for a range";
        return verdict;
    }
    // Set before the kind is chosen, since Gone, Busy and Failed share it.
    verdict.why = answer.slow ? "slower than " + std::to_string(answer.slowLimit) + " bytes a second"
                  : otherFile ? lengthsDiffer(*result.length, *fileLength)
                  : result.failedWith(FetchError::Kind::Status) ? "HTTP " + std::to_string(result.status)
                  : result.ok() ? "the answer held " + std::to_string(answer.received) + " of its " +
                                      std::to_string(range.length()) + " bytes"
                                : result.reason();
    // A chunk pack of another length is no pack of this version.
    if (answerSaysMovedOn(result.status) || (asked.chunkPack && otherFile)) {
        verdict.kind = Kind::Gone;
        return verdict;
    }
    const bool busy = result.status == 429 || result.status == 503;
    // Without a Retry-After there is no wait to pass on, so a bare 429 or 503 counts as Failed.
    if (busy && result.retryAfter) {
        verdict.kind = Kind::Busy;
        verdict.wait = result.retryAfter;
        return verdict;
    }
    verdict.kind = Kind::Failed;
    return verdict;
}
