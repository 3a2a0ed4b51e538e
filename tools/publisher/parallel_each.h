#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace publisher {

// Calls work(i) for every i below count on `threads` threads, each taking
// the next index when it is free. The first exception stops the others
// before their next index and is thrown here once all have ended.
template <class Work>
void parallelEach(std::size_t count, unsigned threads, Work&& work) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr first;
    std::mutex lock;
    auto run = [&] {
        for (std::size_t i; !failed.load() && (i = next.fetch_add(1)) < count;) {
            try {
                work(i);
            } catch (...) {
                std::lock_guard<std::mutex> guard(lock);
                if (!first) first = std::current_exception();
                failed = true;
            }
        }
    };
    threads = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(count, 1)));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run);
    run();
    for (auto& thread : pool) thread.join();
    if (first) std::rethrow_exception(first);
}

}  // namespace publisher
