/*
 * Checks process counting against real processes, started from copies of one program under chosen
 * names.
 */
#include "account/client_count.h"
#include "platform/process_spawn.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <vector>

namespace {

// Stand-in clients: copies of sleep under the names to count.
class StandIns {
public:
    ~StandIns() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            // Waiting collects the killed process, so that it doesn't linger in the process table
            // after the test.
            waitForExit(pid);
        }
    }
    void start(const std::string& name) {
        std::string path = dir_ / name;
        std::filesystem::copy_file("/bin/sleep", path, std::filesystem::copy_options::overwrite_existing);
        auto pid = spawnProcess({path, "30"});
        ASSERT_TRUE(pid.has_value());
        pids_.push_back(*pid);
    }

private:
    TempFolder dir_;
    std::vector<pid_t> pids_;
};

}  // namespace

TEST(CountGameClients, CountsWholeNamesInAnyLetterCase) {
    // Clients may already run on this machine, so the test compares against the count before its
    // own.
    const int before = countGameClients();
    StandIns clients;
    clients.start("Kelvo.exe");
    clients.start("KELVO_AR.EXE");
    clients.start("kelvo.exe.bak");    // longer: not a client
    clients.start("old_kelvo.exe");    // prefixed: not a client
    clients.start("kelvo");
    // The two are "Kelvo.exe" and "KELVO_AR.EXE"; "kelvo" lacks the ending and doesn't count.
    EXPECT_EQ(countGameClients(), before + 2);
    EXPECT_EQ(countRunningProcesses("kelvo_ar.exe"), 1);
    EXPECT_EQ(countRunningProcesses("kelvo.exe.bak"), 1);
    EXPECT_EQ(countRunningProcesses("no-such-program"), 0);
}
