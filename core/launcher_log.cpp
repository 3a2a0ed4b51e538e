#include "core/launcher_log.h"

#include "platform/file_operations.h"

#include <ctime>

LauncherLog::~LauncherLog() { close(); }

void LauncherLog::open(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
    // Started anew each launch.
    UniqueFd fd = createFresh(path);
    if (fd) file_ = ::fdopen(fd.get(), "wb");
    if (file_) fd.release();
}

std::string logTimestampPrefix() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[80];
    std::size_t n = std::strftime(buffer, sizeof buffer, "%d-%m-%Y %H:%M:%S", &local);
    std::string prefix = "[";
    prefix.append(buffer, n);
    prefix += "] ";
    return prefix;
}

void LauncherLog::write(std::string message) {
    // The clock is read before the lock: lines that wait for each other may
    // carry times out of order, but the file keeps the order of the lock.
    std::string line = logTimestampPrefix();
    line += message;
    line += '\n';

    std::lock_guard lock(mutex_);
    if (file_) std::fwrite(line.data(), 1, line.size(), file_);
    if (echo_) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    if (file_) std::fflush(file_);
}

void LauncherLog::close() {
    std::lock_guard lock(mutex_);
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

bool LauncherLog::isOpen() const {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

void LauncherLog::setEchoToStdout(bool echo) {
    std::lock_guard lock(mutex_);
    echo_ = echo;
}

LauncherLog& launcherLog() {
    // Never destroyed: threads may still log while the process ends.
    static LauncherLog* log = new LauncherLog();
    return *log;
}
