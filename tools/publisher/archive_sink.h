#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace publisher {

// Where a file being published is written: a file of the tree, or bytes in
// memory. Failures throw PublishError.
class ArchiveSink {
public:
    virtual ~ArchiveSink() = default;
    virtual void write(const char* data, std::size_t size) = 0;
    // Replaces bytes already written (a header whose sizes are known at the end).
    virtual void overwrite(std::uint64_t offset, const char* data, std::size_t size) = 0;
    // Drops everything from `size` on; writing goes on from there.
    virtual void cut(std::uint64_t size) = 0;
    virtual std::uint64_t written() const = 0;
};

class StringSink final : public ArchiveSink {
public:
    void write(const char* data, std::size_t size) override { bytes_.append(data, size); }
    void overwrite(std::uint64_t offset, const char* data, std::size_t size) override;
    void cut(std::uint64_t size) override { bytes_.resize(size); }
    std::uint64_t written() const override { return bytes_.size(); }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// Writes through a buffer to a file it does not own; `name` is how errors
// call the file.
class FileSink final : public ArchiveSink {
public:
    FileSink(int fd, std::string name);
    ~FileSink() override = default;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    void write(const char* data, std::size_t size) override;
    void overwrite(std::uint64_t offset, const char* data, std::size_t size) override;
    void cut(std::uint64_t size) override;
    std::uint64_t written() const override { return offset_ + buffer_.size(); }
    // Everything buffered goes to the file.
    void flush();

private:
    [[noreturn]] void fail() const;
    void writeAt(std::uint64_t offset, const char* data, std::size_t size);

    int fd_;
    std::string name_;
    std::string buffer_;
    std::uint64_t offset_ = 0;  // where the buffer starts in the file
};

}  // namespace publisher
