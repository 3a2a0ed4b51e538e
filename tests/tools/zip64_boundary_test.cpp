#include "tests/support/temp_folder.h"
#include "tests/tools/operator_fixture.h"
#include "tests/tools/zip_reading.h"
#include "tools/publisher/file_packing.h"
#include "update/zip_archive.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>

using namespace publisher;

namespace {

// Whether a packed archive's local header asks for zip64 (version 4.5).
bool asksZip64(const std::string& archive) { return archive.size() > 4 && archive[4] == 45; }

// The CRC-32 of `count` zero bytes, without reading them.
std::uint32_t crcOfZeros(std::uint64_t count) {
    const std::string block(1 << 16, '\0');
    uLong power = crc32(0, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
    uLong crc = 0;
    std::uint64_t powerLength = block.size();
    for (std::uint64_t blocks = count / block.size(); blocks > 0; blocks >>= 1) {
        if (blocks & 1) crc = crc32_combine64(crc, power, static_cast<z_off64_t>(powerLength));
        power = crc32_combine64(power, power, static_cast<z_off64_t>(powerLength));
        powerLength *= 2;
    }
    return static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(count % block.size())));
}

// A single-file archive of `size` zero bytes stored, laid out as the
// publisher lays it out; the zeros are a hole, so it costs no disk.
void writeSparseArchive(const std::string& path, const std::string& name, std::uint64_t size) {
    ZipEntryLayout entry;
    entry.name = name;
    entry.zip64 = ZipEntryLayout::needsZip64(size, name.size(), kZip64Size);
    entry.size = entry.storedSize = size;
    entry.crc = crcOfZeros(size);
    const std::string header = entry.localHeader();
    const std::uint64_t dataEnd = header.size() + size;
    const std::string end = entry.directoryAndEnd(dataEnd);
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::pwrite(fd.get(), header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
    ASSERT_EQ(::pwrite(fd.get(), end.data(), end.size(), static_cast<off_t>(dataEnd)),
              static_cast<ssize_t>(end.size()));
}

struct Command {
    int status = -1;
    std::string output;
};
Command run(const std::string& command) {
    Command result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Python's zipfile finds the entry at offset 0 with its sizes, and reads its
// first bytes (or every byte, checking the CRC, with "full").
const std::string pythonCheck =
    "python3 -c '"
    R"(
import sys, zipfile
path, name, size, full = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "full"
with zipfile.ZipFile(path) as z:
    info = z.getinfo(name)
    assert (info.file_size, info.compress_size, info.header_offset) == (size, size, 0), \
        (info.file_size, info.compress_size, info.header_offset)
    if full:
        assert z.testzip() is None
    else:
        with z.open(name) as f:
            assert f.read(4096) == bytes(min(size, 4096))
)"
    "'";

}  // namespace

// The central directory starts where the data ends: an entry whose sizes fit
// in 32 bits may still need zip64 records for that offset.
TEST(SingleFileZip, Zip64IsChosenByWhereTheDirectoryStartsAsWellAsBySize) {
    const std::string name = "data/noise.bin";  // 14 bytes; the local header is 44 before its data
    const std::uint64_t limit = 1000;
    struct Case {
        std::uint64_t size;
        bool zip64;
    };
    const Case cases[] = {
        {limit - 31 - name.size(), false},  // the directory starts at limit - 1
        {limit - 30 - name.size(), true},   // at limit, which readers take for "see zip64"
        {limit - 2, true},
        {limit - 1, true},
        {limit, true},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string bytes = noiseBytes(c.size);
        writeFile(dir / "source", bytes);
        StringSink sink;
        PackedFile packed = packSingleFile(dir / "source", name, name, sink, {}, limit);
        const std::string archive = sink.take();
        EXPECT_FALSE(packed.deflated);
        EXPECT_EQ(asksZip64(archive), c.zip64);
        auto entries = readZip(archive);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries[0].bytes == bytes);
    }
}

const std::string kBigName = "data/big.bin";

// The sizes around 4 GiB where the layout changes.
struct BigCase {
    std::uint64_t size;
    bool zip64;
};
const BigCase kBigCases[] = {
    {kZip64Size - 31 - kBigName.size(), false},  // the largest whose directory offset fits
    {kZip64Size - 30 - kBigName.size(), true},   // the smallest that needs zip64 for it
    {kZip64Size - 1, true},                      // the largest whose sizes fit
    {kZip64Size, true},
};

// At the real limit, around 4 GiB, the layouts chosen are read by unzip, by
// Python's zipfile and by the library the launcher unpacks with. Each file
// is a hole but for its records.
TEST(SingleFileZip, ArchivesJustUnderAndOver4GiBAreReadByRealReaders) {
    TempFolder dir;
    const std::string path = dir / "big.zip";
    for (const auto& c : kBigCases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(ZipEntryLayout::needsZip64(c.size, kBigName.size(), kZip64Size), c.zip64);
        writeSparseArchive(path, kBigName, c.size);

        Command listing = run("unzip -l '" + path + "'");
        EXPECT_EQ(listing.status, 0) << listing.output;
        EXPECT_NE(listing.output.find(std::to_string(c.size) + "  1980-01-01 00:00   " + kBigName), std::string::npos)
            << listing.output;
        Command python = run(pythonCheck + " '" + path + "' " + kBigName + " " + std::to_string(c.size) + " start");
        EXPECT_EQ(python.status, 0) << python.output;

        int error = 0;
        ZipArchive zip(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
        ASSERT_TRUE(zip) << ZipError(error).text();
        zip_stat_t info;
        ASSERT_EQ(zip_stat_index(zip.get(), 0, 0, &info), 0);
        EXPECT_EQ(info.size, c.size);
        EXPECT_EQ(std::string(info.name), kBigName);
        ZipEntry entry(zip_fopen_index(zip.get(), 0, 0));
        ASSERT_TRUE(entry);
        std::string start(4096, 'x');
        EXPECT_EQ(zip_fread(entry.get(), start.data(), start.size()), 4096);
        EXPECT_EQ(start, std::string(4096, '\0'));
    }
}

// Each reader checks every byte of the entry against its CRC where zip64 is
// first needed for the offset alone: 4 GiB each, so it runs only when asked
// (ctest runs it as a slow test).
TEST(SingleFileZip, AnArchiveZip64ForItsOffsetPassesUnzipTestAndPythonTestzip) {
    if (!std::getenv("LAUNCHER_SLOW_TESTS")) GTEST_SKIP() << "reads 8 GiB; set LAUNCHER_SLOW_TESTS=1";
    TempFolder dir;
    const std::string path = dir / "big.zip";
    const BigCase& c = kBigCases[1];
    writeSparseArchive(path, kBigName, c.size);
    Command test = run("unzip -tq '" + path + "'");
    EXPECT_EQ(test.status, 0) << test.output;
    Command python = run(pythonCheck + " '" + path + "' " + kBigName + " " + std::to_string(c.size) + " full");
    EXPECT_EQ(python.status, 0) << python.output;
}
