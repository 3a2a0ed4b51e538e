// Closing the launcher in the middle of a download: the exit saves the local
// lists while the download threads are still recording parts and finished
// archives, and the next launch builds on what was saved.
#include "platform/file_operations.h"
#include "tests/support/eventually.h"
#include "tests/update/update_run_fixture.h"
#include "update/game_path.h"

#include <algorithm>

#include <thread>

using operator_server::Fault;

namespace {

// Many single-part archives besides the usual game, so that parts and
// finished archives keep being recorded while the launcher closes.
struct ClosingUpdateRunFixture : UpdateRunFixture {
    void writeSourceGame() override {
        UpdateRunFixture::writeSourceGame();
        for (unsigned i = 0; i < 40; ++i)
            writeFile(source / ("data/many/f" + std::to_string(i) + ".bin"), pattern(200 * 1024, i + 2));
    }
};

// The lines of a saved list; each must end in CR LF.
std::vector<std::string> savedLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF in:\n" << text;
        if (end == std::string::npos) break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

}  // namespace

// With workers unpacking finished archives meanwhile, the save races them
// too: an archive saved as waiting must still be whole on disk, unpacked or not.
TEST_F(ClosingUpdateRunFixture, ClosingMidDownloadSavesWhatIsOnDiskAndTheNextLaunchKeepsIt) {
    for (unsigned threads : {0U, defaultUnpackThreads()}) {
        SCOPED_TRACE(std::to_string(threads) + " unpack threads");
        startCase();
        unpackThreads = threads;
        state.stops.stopWorkers = false;
        UpdateEngine first(state, log);
        server.addFault("/game1/*", Fault::rateLimit(1024 * 1024).only("GET"));
        std::thread run([&] { UpdateRun(first, config(), hooks()).runUpdate(); });
        // Watched through the file system alone, which orders nothing between
        // threads: only the engine's own lock may order the closing after what
        // the download threads and the unpack workers recorded.
        bool midway = eventually(
            [&] {
                int fetched = 0;
                for (int i = 0; i < 40; ++i) {
                    const std::string file = game() + "data/many/f" + std::to_string(i) + ".bin";
                    fetched += fileExists(file + ".zip") || fileExists(file);
                }
                return fetched >= 10;
            },
            std::chrono::seconds(60));
        // What the exit sequence does while the run goes on: the stop flags, then the lists.
        state.stops.cancelTransfers = true;
        state.stops.stopWorkers = true;
        first.saveLocalLists(game());
        run.join();
        ASSERT_TRUE(midway);

        // Saved as complete: whole on disk. Saved as parts: with the archive's
        // final write time, and never of an archive saved as complete.
        const auto zips = savedLines(readFile(game() + "ZipList.txt"));
        ASSERT_FALSE(zips.empty());
        for (const auto& zip : zips)
            EXPECT_EQ(readFile(game() + zip), server.file("/game1/" + zip).value_or("")) << zip;
        std::vector<std::pair<std::string, std::string>> savedParts;  // served path, range
        for (const auto& line : savedLines(readFile(game() + "DownloadedParts.txt"))) {
            auto fields = splitFields(line);
            ASSERT_EQ(fields.size(), 3U) << line;
            EXPECT_EQ(fields[2], std::to_string(lastWriteTime(*gamePath(game(), fields[0])))) << line;
            EXPECT_EQ(std::count(zips.begin(), zips.end(), fields[0]), 0) << line;
            std::string served = fields[0];
            std::replace(served.begin(), served.end(), '\\', '/');
            if (served.ends_with(".part")) served.resize(served.size() - 5);  // a file fetched unpacked
            savedParts.emplace_back("/game1/" + served, "bytes=" + fields[1]);
        }

        // The next launch.
        UpdateEngine next(state, log);
        next.loadLocalLists(game());
        server.clearFaults();
        server.clearRequests();
        UpdateRun(next, config(), hooks()).runUpdate();
        expectGameMatchesSource();
        for (const auto& zip : zips) EXPECT_TRUE(rangesRequested("/game1/" + zip).empty()) << zip;  // only unpacked
        for (const auto& [path, range] : savedParts) {
            auto ranges = rangesRequested(path);
            EXPECT_EQ(std::count(ranges.begin(), ranges.end(), range), 0) << path << " " << range;
        }
    }
}
