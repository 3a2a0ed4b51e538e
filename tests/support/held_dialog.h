#pragma once

#include "platform/dialog.h"
#include "platform/scripted_dialog.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A player who reads a box for as long as the test likes: show() blocks
// until the test answers it.
class HeldDialog : public Dialog {
public:
    bool show(const std::string& title, const std::string& text, DialogButtons buttons) override {
        std::unique_lock lock(mutex_);
        shown_.push_back({title, text, buttons});
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
        changed_.wait(lock, [&] { return answer_.has_value(); });
        bool ok = *answer_;
        answer_.reset();
        return ok;
    }
    void answer(bool ok) {
        std::lock_guard lock(mutex_);
        answer_ = ok;
        changed_.notify_all();
    }
    std::size_t shownCount() const {
        std::lock_guard lock(mutex_);
        return shown_.size();
    }
    ScriptedDialog::Shown last() const {
        std::lock_guard lock(mutex_);
        return shown_.back();
    }
    std::thread::id lastThread() const {
        std::lock_guard lock(mutex_);
        return threads_.back();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ScriptedDialog::Shown> shown_;
    std::vector<std::thread::id> threads_;
    std::optional<bool> answer_;
};

// Threads for the boxes, which the test joins when it ends; or none at all
// when refuse is set.
struct JoinedThreads {
    std::vector<std::thread> started;
    bool refuse = false;
    std::function<bool(std::function<void()>)> start() {
        return [this](std::function<void()> procedure) {
            if (refuse) return false;
            started.emplace_back(std::move(procedure));
            return true;
        };
    }
    ~JoinedThreads() {
        for (auto& thread : started) thread.join();
    }
};
