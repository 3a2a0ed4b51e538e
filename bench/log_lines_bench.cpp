// What the log costs its writers: LINES lines from THREADS threads, as the
// download threads of a first install write them, into a log file, echoed to
// standard output or not. Prints the process's CPU time (user and system)
// and the wall time from the first line until close() returns, when every
// line is in the file.
// Usage: log_lines_bench FILE [THREADS [LINES [ECHO]]]   (ECHO 1: to stdout)
#include "core/launcher_log.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

struct Cpu {
    double user = 0, system = 0;
};

Cpu cpuNow() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [THREADS [LINES [ECHO]]]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const int threads = argc > 2 ? std::atoi(argv[2]) : 10;
    const int lines = argc > 3 ? std::atoi(argv[3]) : 110000;
    const bool echo = argc > 4 && std::atoi(argv[4]) != 0;

    LauncherLog log;
    log.setEchoToStdout(echo);
    log.open(path);
    const Cpu before = cpuNow();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&log, t, threads, lines] {
            for (int i = t; i < lines; i += threads)
                log.write("Thread " + std::to_string(t) + ": data/d" + std::to_string(i % 97) + "/d" +
                          std::to_string(i % 89) + "/file" + std::to_string(i) +
                          ".bin: part 0-8191 downloaded (1 of 1), 8192 bytes");
        });
    for (auto& writer : writers) writer.join();
    log.close();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Cpu after = cpuNow();

    std::ifstream in(path);
    long counted = 0;
    for (std::string line; std::getline(in, line);) ++counted;
    std::fprintf(stderr, "lines %ld cpu %.3f user %.3f system %.3f wall %.3f\n", counted,
                 after.user - before.user + after.system - before.system, after.user - before.user,
                 after.system - before.system, wall);
    return counted == lines ? 0 : 1;
}
