/*
 * Publishes a small game folder through a server in the test's own process and checks what it then
 * serves: the file list, the archives that list names, and the result of publishing again or
 * setting content by hand. The fixture only writes the folder; each test publishes it with its own
 * options, or sets the content itself.
 */
#include "tests/support/temp_folder.h"
#include "tests/tools/operator_fixture.h"
#include "tests/tools/zip_reading.h"

#include <gmock/gmock.h>

#include <algorithm>

#include <filesystem>
#include <sstream>

using namespace operator_server;

namespace {

// The lines of a list, each of which must end in CR LF.
std::vector<std::string> lines(const std::string& text) {
    // getline cuts at LF and leaves the CR, which is checked and then removed so that callers
    // compare plain text.
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.push_back(line);
    }
    return result;
}

}  // namespace

class OperatorServerPublish : public OperatorServerTest {
protected:
    OperatorServerPublish() {
        namespace fs = std::filesystem;
        fs::create_directories(game / "data/Resource");
        writeFile(game / "data/map01.bin", "hello\n");
        writeFile(game / "empty.txt", "");
        writeFile(game / "Kelvo.exe", "MZ\x90");
        writeFile(game / "data/Resource/ui.zip", "PK-resource");
        writeFile(game / "data/Resource/menu.ZIP", "PK-upper");  // ".ZIP" is not a resource archive
        // The size is 3 * 1048576 + 17 = 3145745, the number expected in the list; the 17 keeps it
        // from being a whole number of MiB.
        writeFile(game / "big.pak", patternBytes(3 * 1024 * 1024 + 17));
    }

    TempFolder game;
};

TEST_F(OperatorServerPublish, ListLinesNameDigestSizeAndArchive) {
    PublishOptions options;
    options.unpacked = {"Kelvo.exe"};
    server.publishGame(game.path(), options);

    auto res = client()->Get("/filelist.dat");
    ASSERT_TRUE(res);
    ASSERT_FALSE(res->body.empty());
    // lines() cannot notice a missing final LF, because getline returns the last line either way.
    // The assertion above comes first since back() needs a string that is not empty.
    EXPECT_EQ(res->body.back(), '\n');
    const std::string bigMd5 = md5Of(patternBytes(3 * 1024 * 1024 + 17));
    // The order of lines is left open, but a missing or extra line fails. A line without brackets
    // names a file served as it is: Kelvo.exe because the options ask for it, ui.zip because it is
    // already a resource archive.
    EXPECT_THAT(lines(res->body),
                ::testing::UnorderedElementsAre(
                    "data\\map01.bin|b1946ac92492d2347c6235b4d2611184|6[data/map01.bin.zip]",
                    "empty.txt|d41d8cd98f00b204e9800998ecf8427e|0[empty.txt.zip]",
                    "Kelvo.exe|" + md5Of("MZ\x90") + "|3",
                    "data\\Resource\\ui.zip|" + md5Of("PK-resource") + "|11",
                    "data\\Resource\\menu.ZIP|" + md5Of("PK-upper") + "|8[data/Resource/menu.ZIP.zip]",
                    "big.pak|" + bigMd5 + "|3145745[big.pak.zip]"));
}

TEST_F(OperatorServerPublish, EachArchiveHoldsItsFileUnderTheListedDigest) {
    auto published = server.publishGame(game.path());
    auto http = client();
    int archives = 0;
    for (const auto& file : published) {
        auto res = http->Get(file.urlPath);
        ASSERT_TRUE(res) << file.urlPath;
        ASSERT_EQ(res->status, 200) << file.urlPath;
        // Without an archive, the served body is the file itself, so the digest and size apply to
        // it directly.
        if (file.archive.empty()) {
            EXPECT_EQ(md5Of(res->body), file.md5) << file.name;
            EXPECT_EQ(res->body.size(), file.size) << file.name;
            continue;
        }
        ++archives;
        EXPECT_EQ(file.urlPath, "/game1/" + file.archive);
        auto entries = readZip(res->body);
        ASSERT_EQ(entries.size(), 1u) << file.archive;
        // List names use backslashes while archive entries use slashes: "data\map01.bin" is
        // expected as "data/map01.bin".
        std::string relative = file.name;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        EXPECT_EQ(entries[0].name, relative);
        EXPECT_EQ(md5Of(entries[0].bytes), file.md5) << file.name;
        EXPECT_EQ(entries[0].bytes.size(), file.size) << file.name;
    }
    // Of the six files only ui.zip goes unpacked here, as no option exempts Kelvo.exe. The count
    // also keeps the loop from passing without having opened any archive.
    EXPECT_EQ(archives, 5);
}

TEST_F(OperatorServerPublish, BaseNameEntriesWhenAsked) {
    PublishOptions options;
    options.entryBaseNames = true;
    server.publishGame(game.path(), options);
    auto entries = readZip(*server.file("/game1/data/map01.bin.zip"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "map01.bin");
}

TEST_F(OperatorServerPublish, RepublishingReplacesTheGameFiles) {
    server.publishGame(game.path());
    std::filesystem::remove(game / "data/map01.bin");
    // The second run must drop what the first one published, from the served files as well as from
    // the list, and still serve the files that remain.
    server.publishGame(game.path());
    EXPECT_FALSE(server.file("/game1/data/map01.bin.zip"));
    EXPECT_TRUE(server.file("/game1/big.pak.zip"));
    EXPECT_EQ(server.file("/filelist.dat")->find("map01"), std::string::npos);
}

TEST_F(OperatorServerPublish, HandWrittenListsAndFilesAreServedAsTheyAre) {
    // A list no publisher would write: four fields, CR LF, a bracket without its end.
    const std::string hostile = "a|b|c|d\r\nx\\y.dat|ABC|[x.zip]17\r\n\n|||\nz|0|5[no-end\n";
    server.setFileList(hostile);
    // The length is given because the text contains NUL bytes: 2 + 2 + 7 = 11. Built from the
    // pointer alone, the string would end after "PK".
    server.setFile("/game1/x.zip", std::string("PK\0\0garbage", 11));
    auto http = client();
    EXPECT_EQ(http->Get("/filelist.dat")->body, hostile);
    EXPECT_EQ(http->Get("/game1/x.zip")->body, std::string("PK\0\0garbage", 11));
}
