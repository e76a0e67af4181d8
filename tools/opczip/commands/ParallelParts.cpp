#include "commands/ParallelParts.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

namespace opczip {

// The items of one call of process. Workers take them by a counter and mark them done without a
// lock; only the item that the calling thread waits for wakes it, so that a package of many
// small parts does not spend its time switching between threads.
struct ParallelParts::Items {
    Items(std::size_t count, std::function<bool(std::size_t)> const& work)
        : work(work), end(count), done(new std::atomic<bool>[count]) {
        for (std::size_t i = 0; i < count; ++i)
            done[i].store(false, std::memory_order_relaxed);
    }

    std::function<bool(std::size_t)> const& work;
    std::atomic<std::size_t> next{0};
    // Items from here on are not started: set by a work that stopped, or when the calling
    // thread stops.
    std::atomic<std::size_t> end;
    std::unique_ptr<std::atomic<bool>[]> done;
    std::atomic<std::size_t> awaited{0};
};

// A thread of its own starts the workers, so that the calling thread goes on at once.
ParallelParts::ParallelParts(unsigned threads) {
    if (threads <= 1)
        return;
    starter = std::thread([this, threads] {
        try {
            for (unsigned k = 0; k < threads; ++k)
                workers.emplace_back([this] { serve(); });
        } catch (...) {
            notStarted = std::current_exception();
        }
    });
}

ParallelParts::~ParallelParts() { stop(); }

void ParallelParts::started() {
    if (starter.joinable())
        starter.join();
}

void ParallelParts::dismiss() {
    started();
    {
        std::lock_guard<std::mutex> const held(lock);
        stopping = true;
    }
    posted.notify_all();
}

void ParallelParts::stop() {
    dismiss();
    for (std::thread& worker : workers)
        worker.join();
    workers.clear();
}

void ParallelParts::serve() {
    std::uint64_t seen = 0;
    for (;;) {
        Items* taken = nullptr;
        {
            std::unique_lock<std::mutex> held(lock);
            posted.wait(held, [&] { return stopping || round != seen; });
            if (stopping)
                return;
            seen = round;
            // Items that were all done before this worker woke are gone.
            if (items == nullptr)
                continue;
            taken = items;
            ++busy;
        }
        workOn(*taken);
        std::lock_guard<std::mutex> const held(lock);
        if (--busy == 0)
            changed.notify_all();
    }
}

void ParallelParts::workOn(Items& items) {
    for (;;) {
        std::size_t const item = items.next.fetch_add(1);
        if (item >= items.end.load())
            return;
        bool const goOn = items.work(item);
        // The end moves before the item shows as done: whoever sees it done sees the end too,
        // and finishes nothing after it.
        if (!goOn) {
            std::size_t limit = items.end.load();
            while (item + 1 < limit && !items.end.compare_exchange_weak(limit, item + 1)) {
            }
        }
        items.done[item].store(true);
        if (items.awaited.load() == item) {
            std::lock_guard<std::mutex> const held(lock);
            changed.notify_all();
        }
    }
}

void ParallelParts::process(std::size_t count, std::function<bool(std::size_t)> const& work,
                            std::function<void(std::size_t)> const& finish,
                            std::function<void()> const& meanwhile) {
    started();
    // Workers that could not all be started are stopped, and the failure thrown.
    if (notStarted) {
        std::exception_ptr const failure = notStarted;
        notStarted = nullptr;
        stop();
        std::rethrow_exception(failure);
    }
    // stopping is set on this thread alone.
    if (workers.empty() || stopping || count <= 1) {
        if (meanwhile)
            meanwhile();
        for (std::size_t i = 0; i < count; ++i) {
            bool const goOn = work(i);
            finish(i);
            if (!goOn)
                return;
        }
        return;
    }
    Items current(count, work);
    {
        std::lock_guard<std::mutex> const held(lock);
        items = &current;
        ++round;
    }
    posted.notify_all();
    // The items stay until no worker is inside them.
    auto const leave = [&] {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return busy == 0; });
        items = nullptr;
    };
    try {
        if (meanwhile)
            meanwhile();
        for (std::size_t i = 0;; ++i) {
            {
                std::unique_lock<std::mutex> held(lock);
                current.awaited.store(i);
                changed.wait(held, [&] { return i >= current.end.load() || current.done[i].load(); });
                if (i >= current.end.load())
                    break;
            }
            finish(i);
        }
    } catch (...) {
        current.end.store(0);
        leave();
        throw;
    }
    leave();
}

void ParallelParts::run(std::size_t count, unsigned threads, std::function<bool(std::size_t)> const& work,
                        std::function<void(std::size_t)> const& finish) {
    ParallelParts(static_cast<unsigned>(std::min<std::size_t>(threads, count))).process(count, work, finish);
}

unsigned ParallelParts::defaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

} // namespace opczip
