#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// A buffer for one part at a time, counted against the download's buffer
// budget for as long as it lives.
class PartBuffer {
public:
    PartBuffer() = default;
    ~PartBuffer() { reset(); }
    PartBuffer(PartBuffer&& other) noexcept : bytes_(std::move(other.bytes_)), size_(other.size_), used_(other.used_) {
        other.used_ = nullptr;
    }
    PartBuffer& operator=(PartBuffer&& other) noexcept {
        if (this != &other) {
            reset();
            bytes_ = std::move(other.bytes_);
            size_ = other.size_;
            used_ = other.used_;
            other.used_ = nullptr;
        }
        return *this;
    }

    // size bytes when they fit in budget beside what used counts and memory
    // is there; empty otherwise.
    static PartBuffer allocate(std::size_t size, std::atomic<std::uint64_t>& used, std::uint64_t budget) {
        PartBuffer buffer;
        if (used.fetch_add(size) + size > budget) {
            used.fetch_sub(size);
            return buffer;
        }
        try {
            buffer.bytes_ = std::make_unique_for_overwrite<char[]>(size);
        } catch (const std::bad_alloc&) {
            used.fetch_sub(size);
            return buffer;
        }
        buffer.size_ = size;
        buffer.used_ = &used;
        return buffer;
    }

    char* data() const { return bytes_.get(); }
    explicit operator bool() const { return static_cast<bool>(bytes_); }

    // Frees the bytes and gives them back to the budget.
    void reset() {
        bytes_.reset();
        if (used_) used_->fetch_sub(size_);
        used_ = nullptr;
        size_ = 0;
    }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::atomic<std::uint64_t>* used_ = nullptr;
};
