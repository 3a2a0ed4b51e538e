#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

// A value that several threads assign and read. Every read returns a whole
// copy and every write replaces the whole value, so no reader ever sees a
// value half written.
template <class T>
class SharedValue {
public:
    SharedValue() = default;
    explicit SharedValue(T initial) : value_(std::move(initial)) {}
    SharedValue(const SharedValue&) = delete;
    SharedValue& operator=(const SharedValue&) = delete;

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T next) {
        std::lock_guard lock(mutex_);
        value_ = std::move(next);
    }

    // Runs fn on the value under the lock, for read-modify-write steps that
    // must not interleave with another writer (a list that gains one entry).
    template <class Fn>
    decltype(auto) update(Fn&& fn) {
        std::lock_guard lock(mutex_);
        return std::forward<Fn>(fn)(value_);
    }

    template <class Fn>
    decltype(auto) read(Fn&& fn) const {
        std::lock_guard lock(mutex_);
        return std::forward<Fn>(fn)(static_cast<const T&>(value_));
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

// Server lines, clocks, inputs and other shared texts are compared exactly.
class SharedText : public SharedValue<std::string> {
public:
    using SharedValue<std::string>::SharedValue;

    bool is(std::string_view expected) const {
        return read([&](const std::string& v) { return v == expected; });
    }

    bool empty() const {
        return read([](const std::string& v) { return v.empty(); });
    }
};
