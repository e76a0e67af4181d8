#pragma once
// Works through the parts of a package on several threads and hands the results back in the
// parts' order, so that a command prints what it prints with one thread, in the same order.
// The workers start when the object is made, on a thread of their own (a command makes it
// before it opens the package, so that they start while the package opens), and stop when it
// is dismissed or destroyed (which joins them); process, dismiss and the destructor run on the
// thread that made it, one call at a time. work runs on the workers, one call per item and
// never two for one item; finish and meanwhile run on the calling thread. With one thread all
// run there, one item after the other, as a plain loop would.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace opczip {

class ParallelParts {
public:
    // threads workers; none for one thread (or none).
    explicit ParallelParts(unsigned threads);
    ~ParallelParts();
    ParallelParts(ParallelParts const&) = delete;
    ParallelParts& operator=(ParallelParts const&) = delete;

    // Runs work(i) for i = 0 .. count - 1 on the workers and finish(i) on the calling thread in
    // the order of i, each once item i is done; meanwhile, if given, once before the first
    // finish, while the workers begin. work returns false to stop: the items after it are then
    // neither worked on nor finished, those before it still are (so the first failure in order
    // is the one finished, as with one thread). work must not throw; an exception from finish
    // or meanwhile is thrown from process after the workers have left the items.
    void process(std::size_t count, std::function<bool(std::size_t)> const& work,
                 std::function<void(std::size_t)> const& finish, std::function<void()> const& meanwhile = {});
    // Tells the workers to end without waiting for them, so that they end while the caller goes
    // on with other work (the destructor joins them); process runs on the calling thread
    // afterwards.
    void dismiss();
    // process on workers made for this call alone.
    static void run(std::size_t count, unsigned threads, std::function<bool(std::size_t)> const& work,
                    std::function<void(std::size_t)> const& finish);
    // The number of threads a command uses unless told otherwise: the processors here.
    static unsigned defaultThreads();

private:
    struct Items;
    // Waits until the starter has started the workers.
    void started();
    // Stops and joins the workers.
    void stop();
    void serve();
    void workOn(Items& items);

    std::mutex lock;
    // The workers wait here for items or for the end.
    std::condition_variable posted;
    // The calling thread waits here for the item it finishes next, and for the workers to leave.
    std::condition_variable changed;
    Items* items = nullptr;
    // Counts the calls of process, so that a worker takes each one's items once.
    std::uint64_t round = 0;
    // Workers inside the current items.
    unsigned busy = 0;
    bool stopping = false;
    // Starts the workers, and is joined before they are used; notStarted is its failure.
    std::thread starter;
    std::exception_ptr notStarted;
    std::vector<std::thread> workers;
};

} // namespace opczip
