/*
 * Opens a zip held in memory with libzip, its consistency checks on, and returns the name, method
 * and unpacked bytes of its entries, reporting trouble as test failures.
 */
#include "tests/tools/zip_reading.h"

#include "update/zip_archive.h"

#include <gtest/gtest.h>

std::vector<ZipEntryRead> readZip(const std::string& archive) {
    ZipError error;
    // libzip reads the caller's buffer in place, and the 0 tells it not to free it, so archive
    // must outlive zip.
    ZipSource source(zip_source_buffer_create(archive.data(), archive.size(), 0, error.get()));
    ZipArchive zip(source ? zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, error.get()) : nullptr);
    if (!zip) {
        ADD_FAILURE() << "not a zip: " << error.text();
        return {};
    }
    source.release();  // the archive owns it now
    std::vector<ZipEntryRead> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip.get(), 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &stat);
        // stat.size is the unpacked size, so the read below must fill the buffer exactly.
        ZipEntryRead entry{stat.name, std::string(stat.size, '\0'), stat.comp_method};
        ZipEntry file(zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0));
        EXPECT_TRUE(file) << stat.name;
        if (file) {
            EXPECT_EQ(zip_fread(file.get(), entry.bytes.data(), entry.bytes.size()),
                      static_cast<zip_int64_t>(entry.bytes.size()));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}
