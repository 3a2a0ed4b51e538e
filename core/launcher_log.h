#pragma once

#include <cstdio>
#include <mutex>
#include <string>

// The time-stamped line log of one run ("LauncherLog.txt"). Every line is
// flushed at once, because most exits end the process without unwinding.
class LauncherLog {
public:
    LauncherLog() = default;
    ~LauncherLog();
    LauncherLog(const LauncherLog&) = delete;
    LauncherLog& operator=(const LauncherLog&) = delete;

    // Truncates or creates the file. A file that cannot be opened leaves the
    // log writing to standard output only.
    void open(const std::string& path);

    // "[dd-mm-YYYY HH:MM:SS] message\n" to the file and to standard output.
    void write(std::string message);

    // Later lines no longer reach the file.
    void close();

    bool isOpen() const;

    // Copies of each line to standard output can be switched off, for headless
    // runs that print their own progress.
    void setEchoToStdout(bool echo);

private:
    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    bool echo_ = true;
};

// "[15-12-2026 04:13:23] " for the current local time.
std::string logTimestampPrefix();

// The process-wide log.
LauncherLog& launcherLog();
