#include "commands/ParallelParts.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace opczip {

void ParallelParts::run(std::size_t count, unsigned threads, std::function<bool(std::size_t)> const& work,
                        std::function<void(std::size_t)> const& finish) {
    if (threads <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            bool const goOn = work(i);
            finish(i);
            if (!goOn)
                return;
        }
        return;
    }
    // Workers take items by a counter and mark them done without a lock; only the item that the
    // calling thread waits for wakes it, so that a package of many small parts does not spend
    // its time switching between threads.
    std::atomic<std::size_t> next{0};
    // Items from here on are not started: set by a work that stopped, or by a finish that threw.
    std::atomic<std::size_t> end{count};
    std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[count]);
    for (std::size_t i = 0; i < count; ++i)
        done[i].store(false, std::memory_order_relaxed);
    std::atomic<std::size_t> awaited{0};
    std::mutex lock;
    std::condition_variable changed;
    auto const wake = [&] {
        std::lock_guard<std::mutex> const held(lock);
        changed.notify_one();
    };
    auto const worker = [&] {
        for (;;) {
            std::size_t const item = next.fetch_add(1);
            if (item >= end.load())
                return;
            bool const goOn = work(item);
            // The end moves before the item shows as done: whoever sees it done sees the end too,
            // and finishes nothing after it.
            if (!goOn) {
                std::size_t limit = end.load();
                while (item + 1 < limit && !end.compare_exchange_weak(limit, item + 1)) {
                }
            }
            done[item].store(true);
            if (awaited.load() == item)
                wake();
        }
    };
    std::vector<std::thread> pool;
    auto const stop = [&] {
        end.store(0);
        for (std::thread& thread : pool)
            thread.join();
    };
    try {
        for (unsigned k = 0; k < std::min<std::size_t>(threads, count); ++k)
            pool.emplace_back(worker);
        for (std::size_t i = 0;; ++i) {
            {
                std::unique_lock<std::mutex> held(lock);
                awaited.store(i);
                changed.wait(held, [&] { return i >= end.load() || done[i].load(); });
                if (i >= end.load())
                    break;
            }
            finish(i);
        }
    } catch (...) {
        stop();
        throw;
    }
    stop();
}

unsigned ParallelParts::defaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

} // namespace opczip
