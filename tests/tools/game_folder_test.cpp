/*
 * Builds small game folders on disk, runs scanGameFolder over them and checks the problems and
 * files it reports. The first test makes one faulty folder per row and expects exactly one problem
 * with a telling text. The other two cover folders that may be published: the order and form of
 * the files, links that stay inside, and names just within the length limit. The folders are real
 * because links, case and name lengths depend on the file system, which therefore has to tell
 * upper from lower case and take names that are not UTF-8.
 */
#include "tools/publisher/game_folder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace publisher;
namespace fs = std::filesystem;

namespace {

// make fills the game folder and, for the link that leads out, the folder beside it. unpacked
// lists the names to be served as they are, which changes the suffixes a name must leave room for.
struct ProblemCase {
    const char* what;
    std::function<void(const std::string& game, const std::string& outside)> make;
    std::vector<std::string> unpacked;
    std::string problem;  // a part of the one problem expected
};

}  // namespace

// Every kind of name the list cannot carry is named as what it is, and the
// good files beside it are not held against the folder.
TEST(GameFolderScan, NamesThatCannotBePublishedAreEachSaidWhy) {
    auto file = [](const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        writeFile(path, "x");
    };
    // The length rows sit one byte over the 255 a file name may have: 251 + 5 for ".part" is 256,
    // and 219 + 37 for a dot, 32 hex digits and ".zip" is 256. The rows beyond ASCII hold a
    // capital and a small a-umlaut, then the same letter as one code point and as "a" with a
    // combining mark; each pair counts as one name.
    const std::vector<ProblemCase> cases = {
        {"a field separator", [&](auto& g, auto&) { file(g + "data/a|b.bin"); }, {}, "holds '|'"},
        {"a backslash", [&](auto& g, auto&) { file(g + "data/a\\b.bin"); }, {}, "holds '\\'"},
        {"an archive's end", [&](auto& g, auto&) { file(g + "data/a]b.bin"); }, {}, "holds ']'"},
        {"a line end", [&](auto& g, auto&) { file(g + "data/a\nb.bin"); }, {}, "control character"},
        {"no UTF-8", [&](auto& g, auto&) { file(g + "data/caf\xe9.bin"); }, {}, "not UTF-8"},
        {"case",
         [&](auto& g, auto&) { file(g + "Data/map.bin"), file(g + "data/MAP.bin"); },
         {},
         "differ only in case"},
        {"a link out",
         [&](auto& g, auto& o) {
             file(o + "secret.txt");
             fs::create_directories(g + "data");
             // The link itself lies inside the game folder; what counts is where its target lies.
             fs::create_symlink(o + "secret.txt", g + "data/secret.txt");
         },
         {},
         "leads out of the game folder"},
        {"a link to nothing",
         [&](auto& g, auto&) { fs::create_symlink(g + "gone", g + "dangling"); },
         {},
         "leads nowhere"},
        {"the launcher's own file", [&](auto& g, auto&) { file(g + "LauncherLog.txt"); }, {}, "launcher's own files"},
        {"a dot file", [&](auto& g, auto&) { file(g + "data/.settings"); }, {}, "begins with '.'"},
        {"a dot folder", [&](auto& g, auto&) { file(g + ".cache/shaders.bin"); }, {}, "begins with '.'"},
        {"case beyond ASCII",
         [&](auto& g, auto&) { file(g + "\xc3\x84pfel.txt"), file(g + "\xc3\xa4pfel.txt"); },
         {},
         "differ only in case"},
        {"composed and decomposed",
         [&](auto& g, auto&) { file(g + "\xc3\xa4pfel.txt"), file(g + "a\xcc\x88pfel.txt"); },
         {},
         "differ only in case"},
        {"a name and its download",
         [&](auto& g, auto&) { file(g + "Kelvo.exe"), file(g + "Kelvo.exe.part"); },
         {"Kelvo.exe"},
         "under its name with '.part'"},
        {"an archive's name",
         [&](auto& g, auto&) { file(g + "data/a.bin"), file(g + "data/A.bin.zip"); },
         {},
         "the archive of 'data/a.bin'"},
        {"a digest-named archive's name",
         [&](auto& g, auto&) { file(g + "data/a.bin"), file(g + "data/a.bin.0123456789abcdef.zip"); },
         {},
         "the archive of 'data/a.bin'"},
        {"a full-digest archive's name served as it is",
         [&](auto& g, auto&) { file(g + "a.bin"), file(g + "a.bin.0123456789abcdef0123456789abcdef.zip"); },
         {"a.bin.0123456789abcdef0123456789abcdef.zip"},
         "the archive of 'a.bin'"},
        {"a resource archive's name",
         [&](auto& g, auto&) { file(g + "data/Resource/ui"), file(g + "data/Resource/ui.zip"); },
         {},
         "the archive of 'data/Resource/ui'"},
        {"too long to download",
         [&](auto& g, auto&) { file(g + "data/" + std::string(251, 'n')); },
         {"data/" + std::string(251, 'n')},
         "with '.part'"},
        {"too long for its archive's name",
         [&](auto& g, auto&) { file(g + std::string(219, 'n')); },
         {},
         "with '.<32 hex digits>.zip'"},
        {"an unpacked name that is no file",
         [&](auto& g, auto&) { file(g + "Kelvo.exe"); },
         {"Kelvo.bin"},
         "'Kelvo.bin' is no file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each row, so the files of one row cannot add a problem to the next.
        TempFolder dir;
        const std::string game = dir / "game/", outside = dir / "outside/";
        fs::create_directories(game);
        writeFile(game + "good.bin", "good");
        c.make(game, outside);
        FolderScan scan = scanGameFolder(game, c.unpacked);
        // Exactly one: a clash between two files is reported once, not once per file, and good.bin
        // adds nothing.
        ASSERT_EQ(scan.problems.size(), 1u);
        EXPECT_NE(scan.problems[0].find(c.problem), std::string::npos) << scan.problems[0];
    }
}

TEST(GameFolderScan, FilesInByteOrderWithTheirFormAndLinksInsideFollowed) {
    TempFolder dir;
    const std::string game = dir / "game/";
    fs::create_directories(game + "data/Resource");
    writeFile(game + "data/b.bin", "bb");
    writeFile(game + "data/Resource/ui.zip", "PK");
    writeFile(game + "Kelvo.exe", "MZ");
    writeFile(game + "a.bin", "a");
    // The link's target is in the game folder, so it is listed like a file under its own name.
    fs::create_symlink(game + "data/b.bin", game + "data/copy.bin");

    FolderScan scan = scanGameFolder(game, {"Kelvo.exe"});
    // The message is evaluated only when the assertion fails, so front() is not called on an empty
    // list.
    ASSERT_TRUE(scan.problems.empty()) << scan.problems.front();
    std::vector<std::string> names;
    for (const auto& f : scan.files) names.push_back(f.relative + (f.form == Form::AsIs ? " as is" : " zipped"));
    // Byte order puts capitals before small letters, so "Kelvo.exe" comes before "a.bin" and
    // "data/Resource" before "data/b.bin". ui.zip is served as it is although the list passed in
    // does not name it.
    EXPECT_EQ(names, (std::vector<std::string>{"Kelvo.exe as is", "a.bin zipped", "data/Resource/ui.zip as is",
                                               "data/b.bin zipped", "data/copy.bin zipped"}));
    // Entry 4 is the link data/copy.bin; 2 is the size of the "bb" it points to, not of the link.
    EXPECT_EQ(scan.files[4].stamp.size, 2u);
}

// Names at the file system's limit with what the tree and the launcher add
// to them are published; the operator's test double may go beyond.
TEST(GameFolderScan, NamesThatJustFitPassAndLongerOnesOnlyWhereAllowed) {
    TempFolder dir;
    const std::string game = dir / "game/";
    fs::create_directories(game + "data");
    // Both names reach exactly 255 with their suffix: 250 + 5 for ".part", and 218 + 37 for the
    // digest and ".zip". The limit applies to the last part of the path, so "data/" does not
    // count.
    const std::string asIs = "data/" + std::string(250, 'u'), archived = std::string(218, 'z');
    writeFile(game + asIs, "u");
    writeFile(game + archived, "z");
    FolderScan scan = scanGameFolder(game, {asIs});
    EXPECT_TRUE(scan.problems.empty()) << scan.problems.front();

    // 255 bytes is a name the file system still takes, but it leaves no room for a suffix.
    writeFile(game + "data/" + std::string(255, 'l'), "l");
    EXPECT_EQ(scanGameFolder(game, {asIs}).problems.size(), 1u);
    EXPECT_TRUE(scanGameFolder(game, {asIs}, LongNames::Allowed).problems.empty());
}
