/*
 * Runs work on the items from 0 to count - 1 across a pool of threads, while finish is called on
 * the calling thread in item order. Workers and caller share next, end and done under one mutex;
 * work and finish themselves run without it. On a pool thread work must not throw, as that would
 * terminate the program.
 */
#include "ParallelParts.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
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
    std::mutex lock;
    std::condition_variable changed;
    std::vector<char> done(count, 0);
    std::size_t next = 0;
    // Items from here on are not started: set by a work that stopped, or by a finish that threw.
    std::size_t end = count;
    auto const worker = [&] {
        std::unique_lock<std::mutex> held(lock);
        while (next < end) {
            std::size_t const item = next++;
            held.unlock();
            bool const goOn = work(item);
            held.lock();
            done[item] = 1;
            // Items are claimed in ascending order, so all those before the new end have been
            // started and will become done. If item 3 stops, end becomes 4, and min keeps it there
            // when item 5 stops later.
            if (!goOn)
                end = std::min(end, item + 1);
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool;
    auto const stop = [&] {
        {
            std::lock_guard<std::mutex> const held(lock);
            end = 0;
        }
        // Joined after an error too, since destroying a joinable thread terminates the program.
        for (std::thread& thread : pool)
            thread.join();
    };
    try {
        for (unsigned k = 0; k < std::min<std::size_t>(threads, count); ++k)
            pool.emplace_back(worker);
        for (std::size_t i = 0;; ++i) {
            {
                std::unique_lock<std::mutex> held(lock);
                // end may drop during the wait, so it is tested along with done.
                changed.wait(held, [&] { return i >= end || done[i] != 0; });
                if (i >= end)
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

// hardware_concurrency may return 0 when the number is not known.
unsigned ParallelParts::defaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

} // namespace opczip
