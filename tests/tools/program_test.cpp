/*
 * Starts the built operator-server program as a child process and checks it from the outside: the
 * lines it prints, its HTTP answers, the commands it takes and its exit status. Program spawns the
 * child and holds the parent's ends of two pipes. A test that talks to the server first reads the
 * listening line and takes the port from it. Lines must be read in the order they are printed,
 * since reading consumes them.
 */
#include "tests/support/eventually.h"
#include "platform/unique_fd.h"
#include "tests/support/temp_folder.h"
#include "tests/tools/operator_fixture.h"

#include <filesystem>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The operator-server program, with a pipe to its standard input and one from
// its standard output, as a calling script would hold them.
class Program {
public:
    // Both pipes are close-on-exec, so the child keeps only the copies that dup2 puts at 0 and 1.
    // Otherwise it would also hold the write end of its own input and never see that input end.
    explicit Program(std::vector<std::string> args) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        UniqueFd childIn(in[0]);
        toChild_ = UniqueFd(in[1]);
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        UniqueFd childOut(out[1]);
        fromChild_ = UniqueFd(out[0]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, childIn.get(), 0);
        posix_spawn_file_actions_adddup2(&actions, childOut.get(), 1);
        args.insert(args.begin(), OPERATOR_SERVER_PROGRAM);
        // The pointers refer to the strings inside args, so the program name must be inserted
        // before this loop and args must stay unchanged until the spawn.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, OPERATOR_SERVER_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start " OPERATOR_SERVER_PROGRAM);
    }
    ~Program() {
        // After waitForExit has reaped the child, pid_ is -1. The check matters because kill with
        // -1 would signal every process it may reach.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // One line of its output; empty after 30 s of silence or at its end.
    std::string readLine() {
        std::string line;
        char c;
        while (true) {
            pollfd p{fromChild_.get(), POLLIN, 0};
            // Taking one byte at a time leaves everything after the newline in the pipe for the
            // next call. The 30 s start anew with each byte, and what was read before a timeout or
            // the end is returned.
            if (::poll(&p, 1, 30000) <= 0 || ::read(fromChild_.get(), &c, 1) != 1 || c == '\n') return line;
            line += c;
        }
    }
    void sendLine(const std::string& line) {
        std::string text = line + "\n";
        ASSERT_EQ(::write(toChild_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The exit status, or -1 when it has not ended.
    int waitForExit() {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs, so the condition is tried
        // again until the child's own pid comes back.
        if (!eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; })) return -1;
        pid_ = -1;
        // Death by a signal is reported as shells do it: SIGTERM, 15, gives 143, which no test can
        // confuse with a normal exit of 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    UniqueFd toChild_;
    UniqueFd fromChild_;
};

}  // namespace

TEST(OperatorServerProgram, PrintsUrlAndKeyServesWhatItWasToldAndTakesCommands) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "game/data");
    writeFile(dir / "game/data/map01.bin", "hello\n");
    Program program({"--port", "0", "--key", dir / "key.pem", "--list-key", dir / "list.pem", "--publish", dir / "game",
                     "--account", "alice:s3cret", "--game-version", "7", "--fault",
                     "/update/is_update.dat=error:503,times=1"});

    std::string listening = program.readLine();
    std::string updateKey = program.readLine();
    std::string listKey = program.readLine();
    ASSERT_EQ(listening.rfind("listening on http://127.0.0.1:", 0), 0u) << listening;
    ASSERT_EQ(updateKey.rfind("update public key: ", 0), 0u) << updateKey;
    ASSERT_EQ(listKey.rfind("list public key: ", 0), 0u) << listKey;
    int port = std::stoi(listening.substr(listening.rfind(':') + 1));
    // A second server on the same key files must show the same public keys as the program printed.
    // The offsets 19 and 17 below are the lengths of the two printed prefixes.
    operator_server::OperatorServer sameKeys({0, dir / "key.pem", dir / "list.pem"});
    EXPECT_EQ(updateKey.substr(19), sameKeys.updatePublicKey());
    EXPECT_EQ(listKey.substr(17), sameKeys.listPublicKey());

    httplib::Client http("127.0.0.1", port);
    EXPECT_EQ(http.Get("/filelist.dat")->body,
              "data\\map01.bin|b1946ac92492d2347c6235b4d2611184|6[data/map01.bin.zip]\r\n");
    EXPECT_EQ(http.Get("/update/game_version.dat")->body, "7");
    // The order of these two requests matters: times=1 spends the fault on the first, so the
    // second gets the real answer.
    EXPECT_EQ(http.Get("/update/is_update.dat")->status, 503);
    EXPECT_EQ(http.Get("/update/is_update.dat")->body, "false");
    EXPECT_NE(http.Post("/api/check_user_auth_data.php", "login=alice&password=s3cret", "text/plain")->body.find(":true"),
              std::string::npos);

    // Settings given while it runs.
    program.sendLine("maintenance on");
    program.sendLine("fault /game1/*=error:500");
    // Nothing on the pipe tells when a command has taken effect, so the test asks over HTTP until
    // the answer changes.
    EXPECT_TRUE(eventually([&] { return http.Get("/update/is_update.dat")->body == "true"; }));
    // The commands are taken one after another: the fault may follow a moment later.
    EXPECT_TRUE(eventually([&] { return http.Get("/game1/data/map01.bin.zip")->status == 500; }));

    program.sendLine("quit");
    EXPECT_EQ(program.waitForExit(), 0);
}

TEST(OperatorServerProgram, RefusesBadSettings) {
    // Each list holds one setting to be refused, such as a port above 65535. A program that
    // accepted it would keep running, and waitForExit would give -1 instead of 2.
    for (std::vector<std::string> args : {std::vector<std::string>{"--port", "0", "--fault", "/x=explode"},
                                          std::vector<std::string>{"--port", "0", "--fault", "/x=redirect:200:/y"},
                                          std::vector<std::string>{"--port", "0", "--status", "main=sleepy"},
                                          std::vector<std::string>{"--port", "0", "--nonsense", "1"},
                                          std::vector<std::string>{"--port", "99999"}}) {
        Program program(args);
        EXPECT_EQ(program.waitForExit(), 2) << args.back();
    }
}

TEST(OperatorServerProgram, EndsPromptlyOnSigtermWhileAClientStalls) {
    TempFolder dir;
    writeFile(dir / "file.bin", patternBytes(100000));
    Program program({"--port", "0", "--file", "/game1/file.bin=" + (dir / "file.bin"), "--fault", "/game1/*=stall:5"});
    std::string listening = program.readLine();
    program.readLine();
    int port = std::stoi(listening.substr(listening.rfind(':') + 1));
    RawConnection raw(port);
    raw.send(getRequest("/game1/file.bin"));
    // Receiving the first five bytes proves that the stalled reply is under way before the signal
    // is sent.
    EXPECT_EQ(raw.read(1s).body(), patternBytes(5));
    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForExit(), 0);
}
