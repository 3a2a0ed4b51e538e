/*
 * Reads a game file in chunks and, in that one pass, takes its MD5, shows the bytes to the tap and
 * either packs, copies or only digests them. Source holds the open file and its stamp; the buffers
 * and the deflate state belong to the thread and pass from file to file. Each of the three entry
 * points ends its reading with a check that the file is still what it was when opened, and returns
 * the digest with the opening stamp.
 */
#include "tools/publisher/file_packing.h"

#include "platform/unique_fd.h"
#include "tools/publisher/publish_error.h"
#include "update/md5_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace publisher {

namespace {

constexpr std::size_t kChunk = 1 << 20;

// Buffers of each packing thread, kept for its next file: 20,000 small files
// would otherwise cost 20,000 fresh megabytes and deflate states.
struct ThreadBuffers {
    std::vector<char> input = std::vector<char>(kChunk);
    std::vector<char> output = std::vector<char>(kChunk / 4);
    // Zeroed, because deflateInit2 reads the allocator fields and takes null there as zlib's own
    // allocator.
    z_stream stream{};
    bool deflateReady = false;

    ~ThreadBuffers() {
        if (deflateReady) deflateEnd(&stream);
    }
    // Call once per file: every call starts a new stream. What an earlier file left behind, even
    // one that ended in an exception, is dropped by the reset, while the allocated memory stays.
    z_stream& deflater() {
        if (!deflateReady) {
            // Raw deflate at zlib's default level, as zip uses it.
            if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                throw PublishError("cannot start deflate");
            deflateReady = true;
        } else {
            deflateReset(&stream);
        }
        return stream;
    }
};

ThreadBuffers& buffers() {
    thread_local ThreadBuffers local;
    return local;
}

// One file opened for reading, with what it was when opened.
class Source {
public:
    Source(const std::string& path, const std::string& name) : name_(name) {
        fd_ = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        // Asked of the descriptor rather than the path, so size and stamp belong to the file being
        // read even if the path is replaced meanwhile.
        if (!fd_ || ::fstat(fd_.get(), &opened_) != 0) fail();
        ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }

    std::uint64_t size() const { return static_cast<std::uint64_t>(opened_.st_size); }
    FileStamp stamp() const { return stampOf(opened_); }

    // Hands every chunk of the file, from the start, to take(data, size).
    template <class Take>
    void readAll(Take&& take) {
        // The buffer is the thread's only input buffer, so take must be done with the bytes when
        // it returns and must not start another readAll.
        std::vector<char>& chunk = buffers().input;
        std::uint64_t offset = 0;
        while (offset < size()) {
            // Reading by offset leaves no file position behind, so a second readAll starts from
            // the beginning again.
            ssize_t n = ::pread(fd_.get(), chunk.data(), chunk.size(), static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail();
            // The end came before the size seen at opening: the file was shortened.
            if (n == 0) changed();
            // A file that grew is cut at its opening size: with 10 bytes left and 50 read, 10 are
            // handed on. An empty file never reaches take.
            std::size_t got =
                static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), size() - offset));
            take(chunk.data(), got);
            offset += got;
        }
    }

    // Throws when the file is not what it was when it was opened.
    void checkUnchanged() {
        struct stat now {};
        if (::fstat(fd_.get(), &now) != 0) fail();
        const FileStamp was = stamp(), is = stampOf(now);
        // The change time is left out: a chmod or a new link moves it without touching the
        // content.
        if (is.size != was.size || is.modifiedNs != was.modifiedNs) changed();
    }

    [[noreturn]] void changed() const {
        throw PublishError("'" + name_ + "' changed while it was read; publish again once it is still");
    }

private:
    [[noreturn]] void fail() const { throw PublishError("cannot read '" + name_ + "': " + std::strerror(errno)); }

    std::string name_;
    UniqueFd fd_;
    struct stat opened_ {};
};

std::uint32_t crcOf(std::uint32_t crc, const char* data, std::size_t size) {
    while (size > 0) {
        // crc32 takes its length as uInt, so a larger size goes in by pieces of 1 GiB, each
        // continuing the sum of the last.
        auto piece = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(data), piece));
        data += piece;
        size -= piece;
    }
    return crc;
}

// Deflates data into out; finish flushes the end of the stream.
void deflateInto(z_stream& stream, const char* data, std::size_t size, bool finish, ArchiveSink& out) {
    std::vector<char>& buffer = buffers().output;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = static_cast<uInt>(size);
    int result = Z_OK;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        result = deflate(&stream, finish ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_ERROR) throw PublishError("deflate failed");
        out.write(buffer.data(), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0 || (finish && result != Z_STREAM_END));
}

}  // namespace

PackedFile packSingleFile(const std::string& path, const std::string& name, const std::string& entryName,
                          ArchiveSink& out, const ReadProgress& progress, std::uint64_t zip64From, const ReadTap& tap) {
    Source source(path, name);
    ZipEntryLayout entry;
    entry.name = entryName;
    entry.size = source.size();
    entry.zip64 = ZipEntryLayout::needsZip64(entry.size, entry.name.size(), zip64From);
    entry.deflated = true;

    const std::uint64_t start = out.written();
    // The CRC and stored size are not known yet, so this header only keeps the room. The final one
    // overwrites it in place and must be just as long, so the name and zip64 are settled before
    // it.
    const std::string placeholder = entry.localHeader();
    out.write(placeholder.data(), placeholder.size());
    const std::uint64_t dataStart = out.written();

    Md5Digest md5;
    md5.begin();
    std::uint32_t crc = 0;
    z_stream& stream = buffers().deflater();
    source.readAll([&](const char* data, std::size_t size) {
        md5.add(data, size);
        crc = crcOf(crc, data, size);
        if (tap) tap(data, size);
        deflateInto(stream, data, size, false, out);
        if (progress) progress(size);
    });
    deflateInto(stream, nullptr, 0, true, out);
    entry.storedSize = out.written() - dataStart;

    // An empty file lands here too: deflate makes 2 bytes of nothing, and 2 >= 0, so it is stored
    // with size 0.
    if (entry.storedSize >= entry.size) {
        // Deflate did not pay: the bytes go in as they are.
        out.cut(dataStart);
        // The MD5, the tap and the progress have had these bytes already, so the second read feeds
        // none of them. Its CRC must match the first, or the archive would hold other bytes than
        // the MD5 names.
        std::uint32_t again = 0;
        source.readAll([&](const char* data, std::size_t size) {
            again = crcOf(again, data, size);
            out.write(data, size);
        });
        if (again != crc) source.changed();
        entry.deflated = false;
        entry.storedSize = entry.size;
    }
    source.checkUnchanged();
    entry.crc = crc;

    const std::string header = entry.localHeader();
    out.overwrite(start, header.data(), header.size());
    // Measured from start, not from the beginning of the sink, so the offsets hold within the
    // archive wherever it was begun.
    const std::string end = entry.directoryAndEnd(out.written() - start);
    out.write(end.data(), end.size());

    PackedFile packed;
    packed.md5 = md5.finishHex();
    packed.stamp = source.stamp();
    packed.deflated = entry.deflated;
    return packed;
}

ReadFile copyFile(const std::string& path, const std::string& name, ArchiveSink& out, const ReadProgress& progress,
                  const ReadTap& tap) {
    Source source(path, name);
    Md5Digest md5;
    md5.begin();
    source.readAll([&](const char* data, std::size_t size) {
        md5.add(data, size);
        if (tap) tap(data, size);
        out.write(data, size);
        if (progress) progress(size);
    });
    // The bytes are in the sink by now, so when this throws, the caller is left with a copy it
    // must not use.
    source.checkUnchanged();
    return {md5.finishHex(), source.stamp()};
}

ReadFile digestFile(const std::string& path, const std::string& name, const ReadProgress& progress,
                    const ReadTap& tap) {
    Source source(path, name);
    Md5Digest md5;
    md5.begin();
    source.readAll([&](const char* data, std::size_t size) {
        md5.add(data, size);
        if (tap) tap(data, size);
        if (progress) progress(size);
    });
    source.checkUnchanged();
    return {md5.finishHex(), source.stamp()};
}

}  // namespace publisher
