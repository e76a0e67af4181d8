#pragma once
// Works through the parts of a package on several threads and hands the results back in the
// parts' order, so that a command prints what it prints with one thread, in the same order.
// work runs on the worker threads, one call per item and never two for one item; finish runs
// on the calling thread, item after item. With one thread both run there, one item after the
// other, as a plain loop would.
#include <cstddef>
#include <functional>

namespace opczip {

class ParallelParts {
public:
    // Runs work(i) for i = 0 .. count - 1 on up to threads threads and finish(i) on the calling
    // thread in the order of i, each once item i is done. work returns false to stop: the items
    // after it are then neither worked on nor finished, those before it still are (so the first
    // failure in order is the one finished, as with one thread). work must not throw; an
    // exception from finish is thrown from run after the workers have stopped.
    static void run(std::size_t count, unsigned threads, std::function<bool(std::size_t)> const& work,
                    std::function<void(std::size_t)> const& finish);
    // The number of threads a command uses unless told otherwise: the processors here.
    static unsigned defaultThreads();
};

} // namespace opczip
