/*
 * Cuts a byte stream into pieces, deflates them on whichever threads are free and appends the
 * results in stream order. compress fills the current piece and queues it once it is full and more
 * input comes; helpers and the caller's thread take waiting pieces from the queue, and collect
 * removes them from its front. A queued piece changes state only under the mutex, but is deflated
 * with the mutex released. Call start first, then compress as often as needed, then finish once.
 */
#include <opc/zipio/PieceDeflater.h>

#include <opc/zipio/HelperBudget.h>
#include <opc/zipio/ZlibDeflater.h>

#include <algorithm>

namespace opc::zipio {

namespace {

constexpr int helpersWanted = 7;

bool append(std::vector<unsigned char>& out, std::vector<unsigned char> const& bytes) {
    try {
        out.insert(out.end(), bytes.begin(), bytes.end());
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace

PieceDeflater::~PieceDeflater() { stopHelpers(); }

bool PieceDeflater::start(int levelToUse) {
    level = levelToUse;
    return newPiece(nullptr);
}

bool PieceDeflater::newPiece(std::vector<unsigned char> const* before) {
    try {
        auto piece = std::make_unique<Piece>();
        // Of a full piece of 524,288 bytes, the last 32,768 are copied, from byte 491,520 on;
        // shorter input would be copied whole.
        if (before != nullptr)
            piece->primer.assign(before->end() - static_cast<std::ptrdiff_t>(std::min(before->size(), primerSize)),
                                 before->end());
        current = std::move(piece);
    } catch (...) {
        return false;
    }
    return true;
}

bool PieceDeflater::compress(void const* data, std::uint64_t size, std::vector<unsigned char>& out) {
    if (failed)
        return false;
    auto const* bytes = static_cast<unsigned char const*>(data);
    while (size > 0) {
        // More follows a full piece: it is not the last.
        if (current->input.size() == pieceSize && !hand(false)) {
            failed = true;
            return false;
        }
        auto const take = static_cast<std::size_t>(std::min<std::uint64_t>(size, pieceSize - current->input.size()));
        try {
            current->input.insert(current->input.end(), bytes, bytes + take);
        } catch (...) {
            failed = true;
            return false;
        }
        bytes += take;
        size -= take;
    }
    // One piece per helper may stay in flight, so the helpers have work while the caller gathers
    // more input; without helpers the queue is emptied before returning.
    failed = !collect(out, helpers.size());
    return !failed;
}

bool PieceDeflater::finish(std::vector<unsigned char>& out) {
    // With 1,300,000 bytes of input, two pieces of 524,288 were handed on before and the last
    // takes the remaining 251,424; a keep of 0 makes collect see all of them through.
    bool const finished = !failed && hand(true) && collect(out, 0);
    stopHelpers();
    failed = !finished;
    return finished;
}

bool PieceDeflater::hand(bool last) {
    std::unique_ptr<Piece> piece = std::move(current);
    piece->last = last;
    // The primer is copied while this thread still owns the piece: once it is queued, a helper may
    // deflate it and drop its input.
    if (!last && !newPiece(&piece->input))
        return false;
    // A stream longer than a piece: worth helpers.
    if (!last && !helpersStarted)
        startHelpers();
    try {
        std::lock_guard<std::mutex> lock(mutex);
        inFlight.push_back(std::move(piece));
    } catch (...) {
        return false;
    }
    work.notify_one();
    return true;
}

bool PieceDeflater::collect(std::vector<unsigned char>& out, std::size_t keep) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        while (!inFlight.empty() && inFlight.front()->state == Piece::State::Done) {
            std::unique_ptr<Piece> piece = std::move(inFlight.front());
            inFlight.pop_front();
            lock.unlock();
            if (!piece->deflated || !append(out, piece->output))
                return false;
            if (!firstCollected)
                text = piece->text;
            firstCollected = true;
            lock.lock();
        }
        if (inFlight.size() <= keep)
            return true;
        // The next piece in the stream's order, when no helper took it, goes straight into the
        // output: a stream within one piece is deflated with no copy of its output.
        if (inFlight.front()->state == Piece::State::Waiting) {
            std::unique_ptr<Piece> piece = std::move(inFlight.front());
            inFlight.pop_front();
            lock.unlock();
            if (!deflate(*piece, out))
                return false;
            if (!firstCollected)
                text = piece->text;
            firstCollected = true;
            lock.lock();
            continue;
        }
        // Rather than wait, the caller deflates a piece that no helper took yet.
        if (Piece* waiting = firstWaiting()) {
            // The front piece is with a helper, so this is a later one: it keeps its place in the
            // queue, and its bytes stay in its own output until those before it are appended.
            waiting->state = Piece::State::Taken;
            lock.unlock();
            waiting->deflated = deflate(*waiting, waiting->output);
            lock.lock();
            waiting->state = Piece::State::Done;
            continue;
        }
        // Every piece in flight is now with a helper. The lock is held from the checks above until
        // the wait begins, so a piece finished in between cannot go unnoticed.
        done.wait(lock);
    }
}

bool PieceDeflater::deflate(Piece& piece, std::vector<unsigned char>& out) const {
    ZlibDeflater zlib;
    bool const deflated = zlib.start(level) &&
                          (piece.primer.empty() || zlib.prime(piece.primer.data(), piece.primer.size())) &&
                          zlib.compress(piece.input.data(), piece.input.size(), out) &&
                          (piece.last ? zlib.finish(out) : zlib.flush(out));
    piece.text = zlib.sawText();
    // Its input is needed no longer: the next piece holds its primer.
    piece.input = {};
    return deflated;
}

PieceDeflater::Piece* PieceDeflater::firstWaiting() const {
    for (auto const& piece : inFlight)
        if (piece->state == Piece::State::Waiting)
            return piece.get();
    return nullptr;
}

void PieceDeflater::startHelpers() {
    // Set before trying, so that hand tries only once, even when no thread could be started.
    helpersStarted = true;
    budgetTaken = HelperBudget::take(helpersWanted);
    try {
        while (static_cast<int>(helpers.size()) < budgetTaken)
            helpers.emplace_back([this] { helperLoop(); });
    } catch (...) {
        // The threads started do the work; the caller's thread takes its share anyway.
    }
}

void PieceDeflater::helperLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        Piece* piece = nullptr;
        work.wait(lock, [&] { return stopping || (piece = firstWaiting()) != nullptr; });
        if (stopping)
            return;
        piece->state = Piece::State::Taken;
        // The pointer stays good without the lock: collect takes a piece off the queue only when
        // it is Waiting or Done, not while it is Taken.
        lock.unlock();
        piece->deflated = deflate(*piece, piece->output);
        lock.lock();
        piece->state = Piece::State::Done;
        done.notify_one();
    }
}

void PieceDeflater::stopHelpers() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    work.notify_all();
    for (std::thread& helper : helpers)
        helper.join();
    helpers.clear();
    HelperBudget::give(budgetTaken);
    // Zeroed so that the destructor's call after finish does not give the same share back twice;
    // by then no thread is left to join either.
    budgetTaken = 0;
}

} // namespace opc::zipio
