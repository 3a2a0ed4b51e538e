#pragma once

#include "tools/publisher/archive_sink.h"
#include "tools/publisher/tree_writer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace publisher {

// Compressed chunks waiting for their place in a pack. The packing threads
// append to files of their own, in whatever order their files come; the
// packs are laid out afterwards in list order, so that the files of one
// folder lie together in a pack. Failures throw PublishError.
class ChunkSpool {
public:
    explicit ChunkSpool(TreeWriter& writer) : writer_(writer) {}

    struct Place {
        std::uint32_t file = 0;
        std::uint64_t offset = 0;
    };

    struct File;
    // One thread's file while it holds it; the next holder appends after.
    class Lease {
    public:
        Lease(ChunkSpool& spool, File& file, std::uint32_t number) : spool_(&spool), file_(&file), number_(number) {}
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Place append(std::string_view bytes);

    private:
        ChunkSpool* spool_;
        File* file_;
        std::uint32_t number_;
    };

    // May be called from several threads at once.
    std::unique_ptr<Lease> lease();
    // Once no lease is held: everything appended reaches the files.
    void finish();
    // After finish, from several threads at once: the bytes at place.
    void read(const Place& place, char* into, std::size_t length) const;

    struct File {
        StagedFile staged;
        FileSink sink;
        explicit File(StagedFile file) : staged(std::move(file)), sink(staged.fd(), "the chunk spool") {}
    };

private:
    TreeWriter& writer_;
    std::mutex lock_;
    std::vector<std::unique_ptr<File>> files_;
    std::vector<std::uint32_t> free_;
};

}  // namespace publisher
