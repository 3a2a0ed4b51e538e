#include "core/launcher_log.h"

#include "platform/file_operations.h"
#include "platform/process_end.h"

#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

struct LauncherLog::Line {
    Line* next = nullptr;
    bool toFile = false;
    bool toStdout = false;
    std::string text;
};

namespace {

// Every live log, so that an exit can flush them all.
struct EveryLog {
    std::mutex lock;
    std::vector<LauncherLog*> logs;
};

void flushEveryLog();

EveryLog& everyLog() {
    // Never destroyed: an exit flushes through it after static destructors ran.
    static EveryLog* every = [] {
        auto* made = new EveryLog();
        flushAtProcessEnd(&flushEveryLog);
        return made;
    }();
    return *every;
}

void flushEveryLog() {
    EveryLog& every = everyLog();
    std::lock_guard lock(every.lock);
    for (LauncherLog* log : every.logs) log->flush();
}

// The prefix changes once a second; the local time behind it is worked out
// once a second for each thread, not under the C library's time zone lock
// for every line.
const std::string& prefixAt(std::time_t now) {
    thread_local std::time_t second = 0;
    thread_local std::string prefix;
    if (prefix.empty() || now != second) {
        std::tm local{};
        localtime_r(&now, &local);
        char buffer[80] = "[";
        std::size_t n = std::strftime(buffer + 1, sizeof buffer - 3, "%d-%m-%Y %H:%M:%S", &local);
        buffer[n + 1] = ']';
        buffer[n + 2] = ' ';
        prefix.assign(buffer, n + 3);
        second = now;
    }
    return prefix;
}

void writeWhole(std::FILE* to, std::string& text) {
    if (text.empty()) return;
    if (to) {
        std::fwrite(text.data(), 1, text.size(), to);
        std::fflush(to);
    }
    text.clear();
}

}  // namespace

std::string logTimestampPrefix() { return prefixAt(std::time(nullptr)); }

LauncherLog::LauncherLog() {
    EveryLog& every = everyLog();
    std::lock_guard lock(every.lock);
    every.logs.push_back(this);
}

LauncherLog::~LauncherLog() {
    {
        EveryLog& every = everyLog();
        std::lock_guard lock(every.lock);
        std::erase(every.logs, this);
    }
    {
        std::lock_guard lock(idle_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
    close();
}

void LauncherLog::open(const std::string& path) {
    std::lock_guard writing(writing_);
    writeWaiting();
    if (file_) std::fclose(file_);
    file_ = nullptr;
    // Started anew each launch.
    UniqueFd fd = createFresh(path);
    if (fd) file_ = ::fdopen(fd.get(), "wb");
    if (file_) {
        fd.release();
        // The log gathers its lines itself: each batch is one write.
        std::setvbuf(file_, nullptr, _IONBF, 0);
    }
    fileOpen_ = file_ != nullptr;
}

void LauncherLog::write(std::string message) {
    const bool toFile = fileOpen_, toStdout = echo_;
    if (!toFile && !toStdout) return;
    // The clock is read before the line joins the list: lines that come
    // together may carry times out of order, but the file keeps the order
    // in which they joined.
    const std::string& prefix = prefixAt(std::time(nullptr));
    auto* line = new Line{nullptr, toFile, toStdout, {}};
    line->text.reserve(prefix.size() + message.size() + 1);
    line->text += prefix;
    line->text += message;
    line->text += '\n';
    std::call_once(writerStarted_, [this] { startWriter(); });

    // Counted before it can be taken, so the count never runs below zero.
    const std::size_t bytes = line->text.size();
    const bool many = waitingBytes_.fetch_add(bytes) + bytes >= kMostWaiting;
    // Once it has joined, the line is the writer's: only `newer` is read after.
    Line* newer = waiting_.load(std::memory_order_relaxed);
    do {
        line->next = newer;
    } while (!waiting_.compare_exchange_weak(newer, line, std::memory_order_release, std::memory_order_relaxed));
    if (many || !writerRunning_) {
        flush();
    } else if (newer == nullptr) {
        wakeWriter();  // the first line since the writer took the list
    }
}

void LauncherLog::startWriter() {
    try {
        writer_ = std::thread([this] { runWriter(); });
        writerRunning_ = true;
    } catch (const std::system_error&) {
        // No thread to spare: every line is written by its writer, as it comes.
    }
}

void LauncherLog::wakeWriter() {
    {
        std::lock_guard lock(idle_);
        if (!std::exchange(writerIdle_, false)) return;
    }
    wake_.notify_one();
}

void LauncherLog::runWriter() {
    std::unique_lock lock(idle_);
    while (!stopping_) {
        // A line joining from now on finds the writer idle, under this lock.
        if (waiting_.load() == nullptr) {
            writerIdle_ = true;
            wake_.wait(lock);
            continue;
        }
        writerIdle_ = false;
        lock.unlock();
        flush();
        lock.lock();
        // Lines that come meanwhile gather for the next write.
        wake_.wait_for(lock, kWriteInterval, [this] { return stopping_; });
    }
}

void LauncherLog::writeWaiting() {
    Line* newest = waiting_.exchange(nullptr, std::memory_order_acquire);
    Line* oldest = nullptr;
    while (newest) oldest = std::exchange(newest, std::exchange(newest->next, oldest));
    std::size_t bytes = 0;
    while (oldest) {
        if (oldest->toFile) toFile_ += oldest->text;
        if (oldest->toStdout) toStdout_ += oldest->text;
        bytes += oldest->text.size();
        delete std::exchange(oldest, oldest->next);
    }
    waitingBytes_ -= bytes;
    writeWhole(file_, toFile_);
    writeWhole(stdout, toStdout_);
}

void LauncherLog::flush() {
    std::lock_guard writing(writing_);
    writeWaiting();
}

void LauncherLog::close() {
    std::lock_guard writing(writing_);
    fileOpen_ = false;
    writeWaiting();
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

bool LauncherLog::isOpen() const { return fileOpen_; }

void LauncherLog::setEchoToStdout(bool echo) {
    echo_ = echo;
    if (!echo) flush();
}

LauncherLog& launcherLog() {
    // Never destroyed: threads may still log while the process ends.
    static LauncherLog* log = new LauncherLog();
    return *log;
}
