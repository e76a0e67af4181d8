#pragma once
// Whole entries deflated on helper threads while the writer's caller goes on with the next one,
// given back in the order they were handed over. A job's deflater holds all of its stream's
// input; a helper runs its finish. Helpers start one at a time, when a job finds none idle, from
// the budget the process shares (HelperBudget), and are joined, their budget given back, by
// stop() and the destructor. Owned by its ArchiveWriter: push, pop, size and stop come from the
// writer's caller, one thread at a time; a helper touches only the job it took (tested under
// ThreadSanitizer, label threads).
#include <opc/zipio/Deflater.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace opc::zipio {

class DeflateQueue {
public:
    struct Job {
        // The caller's own reference (the writer's entry).
        std::size_t tag = 0;
        std::unique_ptr<Deflater> deflater;
        // The input the deflater holds, which bounds what the queue holds.
        std::uint64_t inputSize = 0;
        // Set once the job comes back: the deflated bytes, or false when the deflate failed.
        std::vector<unsigned char> output;
        bool deflated = false;
        bool text = false;
    };

    DeflateQueue() = default;
    ~DeflateQueue();
    DeflateQueue(DeflateQueue const&) = delete;
    DeflateQueue& operator=(DeflateQueue const&) = delete;

    // Jobs handed over and not popped yet.
    std::size_t size();
    // Hands the job over (it is then null), starting a helper when none is idle; false, the job
    // left with the caller, when the queue is full (the input of all its jobs would exceed one
    // piece more than its helpers deflate at once) or there is no helper to be had.
    bool push(std::unique_ptr<Job>& job);
    // Deflates the job on the caller's thread and queues it done, behind the others (a job too
    // small to be worth a helper's wake-up); false, the job left with the caller, when the queue
    // holds as many jobs as it ever does.
    bool pushDeflated(std::unique_ptr<Job>& job);
    // The oldest job once deflated. With wait, waits for it, and deflates it on the caller's
    // thread when no helper took it yet; null when there is no job or, without wait, it is not
    // done yet.
    std::unique_ptr<Job> pop(bool wait);
    // Lets each helper end as soon as no job waits for one: for a caller about to wait for all
    // its jobs, so that the idle helpers' ends overlap the last deflates.
    void release();
    // Joins the helpers and gives their budget back; the jobs not popped are dropped.
    void stop();

private:
    enum class State { Waiting, Taken, Done };
    struct Slot {
        std::unique_ptr<Job> job;
        State state = State::Waiting;
        // The input counted in queuedInput for it: none for a job deflated on the caller's thread.
        std::uint64_t counted = 0;
    };

    static void run(Job& job);
    Slot* firstWaiting();
    void helperLoop();

    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
    // Guarded by the mutex, as are the slots' states.
    std::deque<std::unique_ptr<Slot>> slots;
    std::uint64_t queuedInput = 0;
    std::size_t idle = 0;
    bool stopping = false;
    bool releasing = false;
    // The caller's alone.
    std::vector<std::thread> helpers;
};

} // namespace opc::zipio
