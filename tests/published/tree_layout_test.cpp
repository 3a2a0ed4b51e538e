#include "published/tree_layout.h"
#include "published/tree_paths.h"

#include <gtest/gtest.h>

#include <functional>

// Launchers in the field and trees on servers already hold these addresses:
// a change here is a change of the published tree.
TEST(TreeLayout, EachPublishedFileHasItsAddress) {
    struct Case {
        const char* what;
        std::function<std::string(const TreeLayout&)> url;
        const char* path;
    } cases[] = {
        {"file list", &TreeLayout::fileList, "/filelist.dat"},
        {"its statement", &TreeLayout::fileListStatement, "/filelist.dat.sig"},
        {"maintenance", &TreeLayout::maintenance, "/update/is_update.dat"},
        {"game version", &TreeLayout::gameVersion, "/update/game_version.dat"},
        {"launcher version", &TreeLayout::launcherVersion, "/update/launcher_version.dat"},
        {"launcher", &TreeLayout::launcher, "/update/Launcher.exe"},
        {"its statement", &TreeLayout::launcherStatement, "/update/Launcher.exe.sig"},
        {"game files", &TreeLayout::gameFiles, "/game1/"},
    };
    // The download server, and a mirror that keeps the tree below a path.
    for (const std::string base : {"http://127.0.0.1:8470", "https://cdn.example/halvory"}) {
        const TreeLayout layout(base);
        for (const auto& c : cases) EXPECT_EQ(c.url(layout), base + c.path) << c.what;
    }
}

TEST(TreeLayout, AGameFileIsAddressedByItsListedNameEncoded) {
    const TreeLayout layout("http://dl.example");
    struct Case {
        const char* listed;
        const char* url;
    } cases[] = {
        {"a\\b.dat", "http://dl.example/game1/a/b.dat"},
        {"x/y.zip", "http://dl.example/game1/x/y.zip"},
        {"with space\\f.bin", "http://dl.example/game1/with%20space/f.bin"},
        {"100%\\#1?.bin", "http://dl.example/game1/100%25/%231%3F.bin"},
        {"keep-._~!$&'()*+,;=:@.bin", "http://dl.example/game1/keep-._~!$&'()*+,;=:@.bin"},
        {"\xd0\xba.map", "http://dl.example/game1/%D0%BA.map"},
    };
    for (const auto& c : cases) EXPECT_EQ(layout.gameFile(c.listed), c.url) << c.listed;
}

// The publisher and the operator server place the same files as the layout addresses.
TEST(TreeLayout, TheServedPathsAreTheAddressesBelowTheBase) {
    EXPECT_EQ(TreeLayout("http://h").urlOf(gameFilePath("data/a.bin.zip")), "http://h/game1/data/a.bin.zip");
    EXPECT_EQ(servedPathOf(gameFilePath("data/a.bin.zip")), "/game1/data/a.bin.zip");
    EXPECT_EQ(TreeLayout("").launcherStatement(), servedPathOf(statementPathOf(kTreeLauncher)));
}
