/*
 * Lends each packing thread a staged file to append to and later reads the chunks back by file
 * number and offset. A returned file goes on the free list for the next holder, so the order of
 * use is leases, then finish, then read.
 */
#include "tools/publisher/chunk_spool.h"

#include "tools/publisher/publish_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace publisher {

ChunkSpool::Lease::~Lease() {
    std::lock_guard<std::mutex> guard(spool_->lock_);
    spool_->free_.push_back(number_);
}

ChunkSpool::Place ChunkSpool::Lease::append(std::string_view bytes) {
    const Place place{number_, file_->sink.written()};
    file_->sink.write(bytes.data(), bytes.size());
    return place;
}

std::unique_ptr<ChunkSpool::Lease> ChunkSpool::lease() {
    std::unique_lock<std::mutex> guard(lock_);
    if (free_.empty()) {
        // Staging runs without the lock, so other threads are not held up. The list may have grown
        // meanwhile, so the number is taken after the push.
        guard.unlock();
        auto file = std::make_unique<File>(writer_.stage());
        guard.lock();
        files_.push_back(std::move(file));
        return std::make_unique<Lease>(*this, *files_.back(), static_cast<std::uint32_t>(files_.size() - 1));
    }
    const std::uint32_t number = free_.back();
    free_.pop_back();
    return std::make_unique<Lease>(*this, *files_[number], number);
}

void ChunkSpool::finish() {
    for (auto& file : files_) file->sink.flush();
}

void ChunkSpool::read(const Place& place, char* into, std::size_t length) const {
    const File& file = *files_.at(place.file);
    // written() counts buffered bytes too, so it is finish that makes every place passing here
    // readable.
    if (place.offset + length > file.sink.written())
        throw PublishError("the chunk spool holds no bytes at " + std::to_string(place.offset));
    std::uint64_t offset = place.offset;
    while (length > 0) {
        // pread carries its own offset, so threads reading one file share no position.
        const ssize_t n = ::pread(file.staged.fd(), into, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw PublishError(std::string("cannot read the chunk spool: ") + std::strerror(errno));
        into += n;
        length -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
}

}  // namespace publisher
