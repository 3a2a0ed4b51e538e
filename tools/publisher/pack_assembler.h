#pragma once

#include "net/sha256_digest.h"
#include "tools/publisher/archive_sink.h"
#include "tools/publisher/tree_writer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace publisher {

// The store's new packs, staged one after another in the order their
// chunks come; a pack is closed once it holds `target` bytes or more, and
// named by its SHA-256 then. Failures throw PublishError.
class PackAssembler {
public:
    PackAssembler(TreeWriter& writer, std::uint64_t target) : writer_(writer), target_(target) {}

    struct Placed {
        std::size_t pack = 0;  // among this run's packs, from 0
        std::uint64_t offset = 0;
    };
    Placed append(std::string_view bytes);

    struct Pack {
        StagedFile staged;
        std::string sha256;
        std::uint64_t size = 0;
        std::size_t chunks = 0;
    };
    // Closes the pack still open.
    std::vector<Pack> finish();

private:
    void close();

    TreeWriter& writer_;
    std::uint64_t target_;
    std::vector<Pack> packs_;
    std::unique_ptr<FileSink> sink_;  // of the open pack, the last of packs_
    Sha256Digest digest_;
};

}  // namespace publisher
