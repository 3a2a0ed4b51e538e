/*
 * Packs single files into archives held in memory and reads them back, checking the entry, the
 * compression method, the digest and that equal input gives equal output. The pack() helper runs
 * packSingleFile into a string sink and can also hand back the PackedFile that describes the
 * result.
 */
#include "tests/support/temp_folder.h"
#include "tests/tools/operator_fixture.h"
#include "tests/tools/zip_reading.h"
#include "tools/publisher/file_packing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using namespace publisher;

namespace {

struct PackCase {
    const char* what;
    std::string bytes;
    std::string entryName;
    // The size from which zip64 records are written. The cases with 0 get them for small files, so
    // no huge file is needed.
    std::uint64_t zip64From;
    bool deflated;
};

// The entry name serves for both name arguments of packSingleFile.
std::string pack(const std::string& path, const std::string& entry, PackedFile* packed = nullptr,
                 std::uint64_t zip64From = kZip64Size) {
    StringSink sink;
    PackedFile result = packSingleFile(path, entry, entry, sink, {}, zip64From);
    if (packed) *packed = result;
    return sink.take();
}

}  // namespace

// Whatever the content, the launcher's zip library finds the one entry with
// the file's bytes; deflate is used where it pays and only there.
TEST(SingleFileZip, HoldsTheFileDeflatedOnlyWhereThatIsSmaller) {
    const std::string text = [] {
        std::string t;
        for (int i = 0; i < 20000; ++i) t += "line " + std::to_string(i % 37) + " of a game's text\n";
        return t;
    }();
    // Repeated text shrinks and is deflated; noise does not, and for an empty or one-byte file
    // deflate would only add bytes. The non-ASCII name is written in pieces because a \x escape
    // swallows every hex digit after it, and "ber" starts with two.
    const std::vector<PackCase> cases = {
        {"text", text, "data/text.txt", kZip64Size, true},
        {"noise", noiseBytes(300000), "data/noise.bin", kZip64Size, false},
        {"empty", "", "empty.txt", kZip64Size, false},
        {"one byte", "x", "x", kZip64Size, false},
        {"a name that is not ASCII", text,
         "data/k\xc3\xa4"
         "se/\xc3\xbc"
         "ber.txt",
         kZip64Size, true},
        {"zip64 records", text, "data/big.txt", 0, true},
        {"zip64 records, stored", noiseBytes(70000), "data/big.bin", 0, false},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "source", c.bytes);
        PackedFile packed;
        const std::string archive = pack(dir / "source", c.entryName, &packed, c.zip64From);
        EXPECT_EQ(packed.md5, md5Of(c.bytes));
        EXPECT_EQ(packed.stamp.size, c.bytes.size());
        EXPECT_EQ(packed.deflated, c.deflated);
        if (c.deflated) {
            EXPECT_LT(archive.size(), c.bytes.size());
        }
        auto entries = readZip(archive);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, c.entryName);
        // Compared inside EXPECT_TRUE so that a failure does not print hundreds of kilobytes.
        EXPECT_TRUE(entries[0].bytes == c.bytes);
        EXPECT_EQ(entries[0].method, c.deflated ? 8 : 0);  // deflated, stored
    }
}

// The same content packs to the same bytes whenever and from wherever, so an
// archive published again is one a CDN has cached already.
TEST(SingleFileZip, SameContentSameBytesWhateverTheFileTime) {
    TempFolder dir;
    const std::string bytes = patternBytes(5000) + std::string(100000, 'a');
    writeFile(dir / "one", bytes);
    writeFile(dir / "two", bytes);
    // Gives "one" a time far in the past while "two" keeps the present one, so a file time stored
    // in the archive would make them differ.
    utimbuf old{1000000000, 1000000000};
    ASSERT_EQ(::utime((dir / "one").c_str(), &old), 0);
    const std::string first = pack(dir / "one", "data/a.bin");
    EXPECT_EQ(first, pack(dir / "two", "data/a.bin"));
    // A different entry name must change the bytes, which shows that the name does reach the
    // archive.
    EXPECT_NE(first, pack(dir / "two", "data/b.bin"));
}

TEST(SingleFileZip, AFileThatCannotBeReadIsNamedInTheError) {
    TempFolder dir;
    StringSink sink;
    try {
        packSingleFile(dir / "missing", "data/missing.bin", "data/missing.bin", sink);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        // The message is expected to carry the name passed in, "data/missing.bin", and not the
        // path on disk.
        EXPECT_NE(std::string(e.what()).find("cannot read 'data/missing.bin': No such file"), std::string::npos)
            << e.what();
    }
}
