#pragma once

#include <memory>
#include <zip.h>

// Owners of the archive library's handles. Archives are only read here, so
// an archive is let go with zip_discard, which writes nothing back.

struct ZipArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipArchiveDiscard>;

struct ZipEntryClose {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using ZipEntry = std::unique_ptr<zip_file_t, ZipEntryClose>;

// A source belongs to its archive once the archive is open on it.
struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using ZipSource = std::unique_ptr<zip_source_t, ZipSourceFree>;

// The library's error record.
class ZipError {
public:
    ZipError() { zip_error_init(&error_); }
    explicit ZipError(int code) { zip_error_init_with_code(&error_, code); }
    ~ZipError() { zip_error_fini(&error_); }
    ZipError(const ZipError&) = delete;
    ZipError& operator=(const ZipError&) = delete;

    zip_error_t* get() { return &error_; }
    // The library's text; empty when it has none.
    const char* text() {
        const char* text = zip_error_strerror(&error_);
        return text ? text : "";
    }

private:
    zip_error_t error_;
};
