#include <opc/zipio/DeflateQueue.h>

#include <opc/zipio/HelperBudget.h>
#include <opc/zipio/PieceDeflater.h>

namespace opc::zipio {

namespace {

// As many as a long stream's deflater takes: beyond them the caller's own work (the bytes'
// CRC-32, their copy into the deflater, the sink's writes) bounds the speed.
constexpr std::size_t helpersWanted = 7;
// Jobs done on the caller's thread wait behind a helper's only so long: the writer then waits.
constexpr std::size_t mostQueued = 64;

} // namespace

DeflateQueue::~DeflateQueue() { stop(); }

std::size_t DeflateQueue::size() {
    std::lock_guard<std::mutex> lock(mutex);
    return slots.size();
}

bool DeflateQueue::push(std::unique_ptr<Job>& job) {
    bool startOne = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        releasing = false;
        std::size_t waiting = 0;
        for (auto const& slot : slots)
            waiting += slot->state == State::Waiting;
        // One more helper when none would be free for this job.
        startOne = waiting >= idle && helpers.size() < helpersWanted;
        if (startOne)
            stopping = false;
    }
    if (startOne && HelperBudget::take(1) == 1) {
        try {
            helpers.emplace_back([this] { helperLoop(); });
        } catch (...) {
            HelperBudget::give(1);
        }
    }
    std::unique_lock<std::mutex> lock(mutex);
    // At most as much input in flight as one piece more than the helpers deflate at once.
    std::uint64_t const most = (helpers.size() + 1) * PieceDeflater::pieceSize;
    if (helpers.empty() || (!slots.empty() && queuedInput + job->inputSize > most))
        return false;
    try {
        slots.push_back(std::make_unique<Slot>());
    } catch (...) {
        return false;
    }
    queuedInput += job->inputSize;
    slots.back()->counted = job->inputSize;
    slots.back()->job = std::move(job);
    lock.unlock();
    work.notify_one();
    return true;
}

bool DeflateQueue::pushDeflated(std::unique_ptr<Job>& job) {
    Slot* slot = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (slots.size() >= mostQueued)
            return false;
        try {
            slots.push_back(std::make_unique<Slot>());
        } catch (...) {
            return false;
        }
        // Taken, so that no helper takes it while it deflates here.
        slot = slots.back().get();
        slot->state = State::Taken;
        slot->job = std::move(job);
    }
    run(*slot->job);
    std::lock_guard<std::mutex> lock(mutex);
    slot->state = State::Done;
    return true;
}

std::unique_ptr<DeflateQueue::Job> DeflateQueue::pop(bool wait) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (slots.empty())
            return nullptr;
        Slot& oldest = *slots.front();
        if (oldest.state == State::Done) {
            std::unique_ptr<Job> job = std::move(oldest.job);
            queuedInput -= oldest.counted;
            slots.pop_front();
            return job;
        }
        if (!wait)
            return nullptr;
        if (oldest.state == State::Waiting) {
            // Deflated here rather than waited for: no helper is free for it yet.
            std::unique_ptr<Job> job = std::move(oldest.job);
            queuedInput -= oldest.counted;
            slots.pop_front();
            lock.unlock();
            run(*job);
            return job;
        }
        done.wait(lock);
    }
}

void DeflateQueue::run(Job& job) {
    job.deflated = job.deflater->finish(job.output);
    job.text = job.deflated && job.deflater->sawText();
    // Its input and stream go now, on the thread that used them.
    job.deflater.reset();
}

DeflateQueue::Slot* DeflateQueue::firstWaiting() {
    for (auto const& slot : slots)
        if (slot->state == State::Waiting)
            return slot.get();
    return nullptr;
}

void DeflateQueue::helperLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        Slot* slot = nullptr;
        ++idle;
        work.wait(lock, [&] { return stopping || (slot = firstWaiting()) != nullptr || releasing; });
        --idle;
        if (stopping || slot == nullptr)
            return;
        slot->state = State::Taken;
        lock.unlock();
        run(*slot->job);
        lock.lock();
        slot->state = State::Done;
        done.notify_one();
    }
}

void DeflateQueue::release() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        releasing = true;
    }
    work.notify_all();
}

void DeflateQueue::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    work.notify_all();
    for (std::thread& helper : helpers)
        helper.join();
    HelperBudget::give(static_cast<int>(helpers.size()));
    helpers.clear();
    std::lock_guard<std::mutex> lock(mutex);
    slots.clear();
    queuedInput = 0;
    idle = 0;
}

} // namespace opc::zipio
