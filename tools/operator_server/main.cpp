// operator-server: plays the game operator's servers on 127.0.0.1 for demos
// and end-to-end tests. Prints the URL and the two public keys (launcher
// releases, file list), then serves until SIGINT, SIGTERM or the line "quit"
// on standard input.

#include "tools/operator_server/commands.h"
#include "tools/operator_server/operator_server.h"

#include <csignal>
#include <signal.h>
#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace operator_server;

namespace {

constexpr int kDefaultPort = 8470;  // where the launcher's built-in settings look

void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: operator-server [--port N] [--key FILE] [--list-key FILE] [--log FILE] [settings...]\n"
                 "  --port N         port on 127.0.0.1 (default %d; 0 picks a free one)\n"
                 "  --key FILE       Ed25519 private key (PEM) that signs launcher releases\n"
                 "  --list-key FILE  Ed25519 private key (PEM) that signs the file list\n"
                 "                   (each made and saved when missing; without one a fresh\n"
                 "                   key is made for this run)\n"
                 "  --log FILE       append one line per request (\"-\": standard output)\n"
                 "%s",
                 kDefaultPort, Commands::help());
}

// Builds one log line, leaving out empty parts: GET, "/a", query "x=1" and status 200 give "GET
// /a?x=1 200".
std::string describe(const LoggedRequest& r) {
    std::string line = r.method + " " + r.path;
    if (!r.query.empty()) line += "?" + r.query;
    line += ' ';
    line += std::to_string(r.status);
    if (!r.range.empty()) line += " range=" + r.range;
    return line;
}

// Lines "NAME VALUE" from standard input, applied while the server runs.
void readCommands(Commands& commands, std::mutex& lock) {
    std::string line;
    // End of input only ends this loop; the server keeps running until a signal arrives.
    while (std::getline(std::cin, line)) {
        // Accepts lines with CRLF endings, whose carriage return would otherwise become part of
        // the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        auto blank = line.find(' ');
        std::string name = line.substr(0, blank);
        // Only the first blank separates, so values keep theirs: "answer /a=x y" has the value
        // "/a=x y".
        std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        // Sends the process the signal that main waits for, so quitting takes the same shutdown
        // path as SIGTERM from outside.
        if (name == "quit") {
            ::kill(::getpid(), SIGTERM);
            return;
        }
        try {
            std::lock_guard<std::mutex> guard(lock);
            commands.apply(name, value);
            std::fprintf(stderr, "ok: %s\n", line.c_str());
        } catch (const std::exception& e) {
            // A bad command is reported and the loop goes on. Replies go to standard error, apart
            // from a request log on standard output.
            std::fprintf(stderr, "error: %s\n", e.what());
        }
    }
}

}  // namespace

// Reads all arguments first, then blocks the signals, builds the server, applies the settings,
// starts it and waits. Exit code 2 means a bad argument or setting, 1 another failure.
int main(int argc, char** argv) {
    Options options;
    options.port = kDefaultPort;
    std::string logPath;
    std::vector<std::pair<std::string, std::string>> settings;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return 0;
        }
        if (arg.rfind("--", 0) != 0) {
            std::fprintf(stderr, "operator-server: unexpected argument '%s'\n", arg.c_str());
            return 2;
        }
        std::string name = arg.substr(2), value;
        // Both "--port=9000" and "--port 9000" work. The first '=' ends the name, so
        // "--file=/a=b.txt" gives "file" and "/a=b.txt".
        auto eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (name == "port" || name == "key" || name == "list-key" || name == "log" ||
                   Commands::takesValue(name)) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "operator-server: --%s needs a value\n", name.c_str());
                return 2;
            }
            // The next argument is taken as it is, even if it starts with two dashes.
            value = argv[++i];
        }
        if (name == "port") {
            try {
                options.port = std::stoi(value);
            } catch (const std::exception&) {
                // Text that is no number, or too large for int, becomes a value the range check
                // below refuses, so there is one message for all bad ports.
                options.port = -1;
            }
            if (options.port < 0 || options.port > 65535) {
                std::fprintf(stderr, "operator-server: bad port '%s'\n", value.c_str());
                return 2;
            }
        } else if (name == "key") {
            options.keyFile = value;
        } else if (name == "list-key") {
            options.listKeyFile = value;
        } else if (name == "log") {
            logPath = value;
        } else {
            // Held back, as there is no server yet to apply them to. Unknown names are found out
            // by apply.
            settings.emplace_back(name, value);
        }
    }

    // Signals are taken by sigwait below; every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before any thread is started: a thread without the mask could receive the signal,
    // and its default action would end the process without a clean stop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        OperatorServer server(options);
        // The settings below are applied without the lock, since the command reader does not run
        // yet. A bad one throws and ends the program before it starts to serve.
        Commands commands(server);
        std::mutex commandLock;
        // Publishing last, so that the options it depends on may come in any order.
        for (const auto& [name, value] : settings)
            if (name != "publish") commands.apply(name, value);
        for (const auto& [name, value] : settings)
            if (name == "publish") commands.apply(name, value);

        // Opened before the start, so a log that cannot be written stops the program before it
        // announces a URL.
        std::FILE* log = nullptr;
        if (logPath == "-") {
            log = stdout;
        } else if (!logPath.empty() && !(log = std::fopen(logPath.c_str(), "a"))) {
            std::fprintf(stderr, "operator-server: cannot open %s\n", logPath.c_str());
            return 1;
        }
        server.start();
        std::printf("listening on %s\nupdate public key: %s\nlist public key: %s\n", server.baseUrl().c_str(),
                    server.updatePublicKey().c_str(), server.listPublicKey().c_str());
        // Standard output is buffered when it is a pipe; a script waiting for the URL would not
        // see it without this flush.
        std::fflush(stdout);
        // Only now, so that request lines never come before the lines above.
        if (log) {
            // Flushed for each request, so that the log can be followed while the server runs.
            server.setRequestObserver([log](const LoggedRequest& r) {
                std::fprintf(log, "%s\n", describe(r).c_str());
                std::fflush(log);
            });
        }

        // Detached because a blocked getline cannot be interrupted. The thread holds references to
        // locals of this block, which stay alive until the process exits below.
        std::thread(readCommands, std::ref(commands), std::ref(commandLock)).detach();

        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
        // Removed before the log is closed, so the observer is no longer set when its file goes
        // away.
        server.setRequestObserver(nullptr);
        if (log && log != stdout) std::fclose(log);
        // The command reader may still wait for input; do not wait for it.
        std::fflush(stdout);
        // Ends the process without running destructors, since the reader may still be using
        // commands and std::cin. That also skips the usual flushing, hence the explicit flush
        // before it.
        std::_Exit(0);
    } catch (const std::invalid_argument& e) {
        // Caught ahead of std::exception, its base class, so that bad settings return 2 like other
        // command line mistakes.
        std::fprintf(stderr, "operator-server: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "operator-server: %s\n", e.what());
        return 1;
    }
}
