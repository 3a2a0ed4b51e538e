#pragma once

#include <atomic>
#include <cstdint>

// Amount processed in the current activity, in bytes. Busy threads add to it;
// the interface samples it. One 64-bit atomic, never read in halves.
class TransferMeter {
public:
    TransferMeter() = default;
    TransferMeter(const TransferMeter&) = delete;
    TransferMeter& operator=(const TransferMeter&) = delete;

    void set(std::uint64_t value) { value_.store(value); }
    std::uint64_t get() const { return value_.load(); }
    // Returns the value before the addition.
    std::uint64_t add(std::uint64_t amount) { return value_.fetch_add(amount); }
    // Returns the value after the subtraction.
    std::uint64_t subtract(std::uint64_t amount) { return value_.fetch_sub(amount) - amount; }
    void increment() { value_.fetch_add(1); }

private:
    std::atomic<std::uint64_t> value_{0};
};

// Names one phase of an activity, the span in which a meter and its total
// count the same thing: even, never 0 and never handed out twice in the
// process, so whoever samples the counters tells a new phase from the one it
// saw, whichever record they lie in.
inline std::uint64_t newProgressPhase() {
    static std::atomic<std::uint64_t> named{0};
    return named.fetch_add(2) + 2;
}
