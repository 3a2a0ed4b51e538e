#pragma once

#include "net/fetch_result.h"
#include "update/byte_range.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// What was asked of a server for one part.
struct AskedPart {
    ByteRange range;
    // The length of the file (or chunk pack) the part belongs to; for a
    // first part asked without its archive's length, nothing yet.
    std::optional<std::uint64_t> fileLength;
    std::uint64_t largestLength = 0;  // the most an archive of the file may hold, when its length is asked
    std::uint64_t contentSize = 0;    // what the listed file holds
    std::uint64_t partSize = 0;       // what a first part holds of an archive that long or longer
    bool asIs = false;                // a file published as it is, whose name stays across releases
    bool chunkPack = false;           // a piece of a chunk pack
};

// How the transfer of that part ended, beside the server's answer.
struct PartAnswer {
    FetchResult result;
    std::uint64_t received = 0;     // bytes the sink took
    bool overran = false;           // more bytes came than the range holds
    bool slow = false;              // ended by the speed watch
    std::uint64_t slowLimit = 0;    // bytes a second it fell below
    bool otherTransferWon = false;  // its hedge's twin arrived first
};

// The judge's word on an answer.
struct PartVerdict {
    enum class Kind {
        Part,          // every byte of the range arrived
        RangeIgnored,  // the whole file came for a range: the server serves no ranges
        BadLength,     // the archive's length the answer gave (or did not) is no archive's of its file
        OtherFile,     // the server holds a file of another length under the name
        Gone,          // the server no longer has the file (404, 410)
        Busy,          // the server asked to be asked again after wait
        Lost,          // the range arrived by its other transfer first
        Failed,        // anything else, why tells
    };
    Kind kind = Kind::Failed;
    std::string why{};  // in the log's words, for everything but Part and Lost
    // A first part's answer told its archive's length (Part, RangeIgnored); a
    // body that fell short tells nothing, and the part is asked again whole.
    std::optional<std::uint64_t> learnedLength{};
    std::optional<std::chrono::seconds> wait{};  // Busy
};

// The one judge of a part's answer: what arrived against what was asked.
PartVerdict judgeAnswer(const AskedPart& asked, const PartAnswer& answer);
