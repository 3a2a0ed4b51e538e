#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

// The time-stamped line log of one run ("LauncherLog.txt"). A line costs
// its writer no lock and no system call: it joins a lock-free list, and a
// thread of the log's own writes what gathered, to the file and to standard
// output, with one write each, then waits kWriteInterval before the next.
// A quiet log's line is written at once.
//
// Every line written reaches the file at flush() and close(), when the log
// goes away, and when the process ends without crashing: std::exit (a
// return from main), std::quick_exit and endProcess flush every log first,
// since most exits end the process without unwinding. A process killed
// outright (SIGKILL, a crash, the immediate exit of a second termination
// signal) loses what the last interval gathered: a few tens of milliseconds.
class LauncherLog {
public:
    static constexpr std::chrono::milliseconds kWriteInterval{20};
    // Past this many bytes waiting, a writer writes them itself: memory stays
    // bounded when the disk or the terminal is slower than the lines.
    static constexpr std::size_t kMostWaiting = 256 * 1024;

    LauncherLog();
    ~LauncherLog();
    LauncherLog(const LauncherLog&) = delete;
    LauncherLog& operator=(const LauncherLog&) = delete;

    // Truncates or creates the file. A file that cannot be opened leaves the
    // log writing to standard output only.
    void open(const std::string& path);

    // "[dd-mm-YYYY HH:MM:SS] message\n" to the file and to standard output.
    void write(std::string message);

    // When it returns, every line written before is in the file and on
    // standard output.
    void flush();

    // Writes what waits; later lines no longer reach the file.
    void close();

    bool isOpen() const;

    // Copies of each line to standard output can be switched off, for headless
    // runs that print their own progress. Lines echoed before are shown first.
    void setEchoToStdout(bool echo);

private:
    struct Line;

    void startWriter();
    void runWriter();
    void wakeWriter();
    void writeWaiting();  // writing_ held

    std::atomic<Line*> waiting_{nullptr};  // the newest first
    std::atomic<std::size_t> waitingBytes_{0};
    std::atomic<bool> fileOpen_{false};
    std::atomic<bool> echo_{true};

    std::mutex writing_;             // one write at a time, so that batches land in order
    std::FILE* file_ = nullptr;      // under writing_
    std::string toFile_, toStdout_;  // under writing_: the batch, kept for its capacity

    std::once_flag writerStarted_;
    std::atomic<bool> writerRunning_{false};  // else each writer writes its own lines
    std::mutex idle_;
    std::condition_variable wake_;
    bool writerIdle_ = false;  // under idle_: it sleeps until a line comes
    bool stopping_ = false;    // under idle_
    std::thread writer_;
};

// "[15-12-2026 04:13:23] " for the current local time.
std::string logTimestampPrefix();

// The process-wide log.
LauncherLog& launcherLog();
