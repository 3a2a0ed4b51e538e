/*
 * Builds a scratch game folder and two signing keys, publishes into a sibling tree and reads the
 * result back. Tests fill the folder with put, adjust what options returns and publish it, then
 * check list lines or compare look snapshots. The publish time comes from clock.
 */
#include "tests/tools/tree_fixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

// dir is declared before the keys, so it exists when their initializers need its path.
TreeFixture::TreeFixture()
    : listKey(publisher::SigningKey::loadOrCreate(dir / "list.pem")),
      launcherKey(publisher::SigningKey::loadOrCreate(dir / "launcher.pem")) {
    fs::create_directories(game());
}

void TreeFixture::put(const std::string& name, const std::string& bytes) const {
    fs::create_directories(fs::path(game() + name).parent_path());
    writeFile(game() + name, bytes);
}

publisher::TreeOptions TreeFixture::options() {
    publisher::TreeOptions o;
    o.gameFolder = game();
    o.tree = tree();
    o.listKeyFile = dir / "list.pem";
    o.gameVersion = "1.0";
    o.jobs = 2;
    // Reads clock when called, so advancing it also moves options made earlier.
    o.now = [this] { return clock; };
    o.stateFile = statePath();
    return o;
}

publisher::PublishReport TreeFixture::publish(publisher::TreeOptions o) { return publisher::publishTree(o); }

std::vector<std::string> TreeFixture::listLines() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(tree() + "filelist.dat"));
    for (std::string line; std::getline(in, line);) {
        // A missing CR fails the test but keeps the line.
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string TreeFixture::lineOf(const std::string& listedName) const {
    // The added bar keeps "a.bin" from matching "a.bin2|...".
    for (const auto& line : listLines())
        if (line.rfind(listedName + "|", 0) == 0) return line;
    return {};
}

std::map<std::string, TreeFixture::Seen> TreeFixture::look() const {
    std::map<std::string, Seen> seen;
    if (!fs::exists(tree())) return seen;
    for (const auto& entry : fs::recursive_directory_iterator(tree())) {
        const std::string name = fs::relative(entry.path(), tree()).generic_string();
        if (name.rfind(".halvory-publish", 0) == 0 || !entry.is_regular_file()) continue;
        struct stat info {};
        ::stat(entry.path().c_str(), &info);
        // Inode and nanosecond write time can reveal a file rewritten with equal bytes.
        seen[name] = {info.st_ino, info.st_mtim.tv_sec * 1000000000ll + info.st_mtim.tv_nsec,
                      static_cast<std::uint64_t>(info.st_size)};
    }
    return seen;
}
