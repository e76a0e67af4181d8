#pragma once
// zlib's raw deflate of a stream cut into pieces of 512 KiB, so that a long stream deflates on
// several processors: each piece is deflated on its own, primed with the 32 KiB of input before
// it and ended on a byte boundary, the last one ending the stream. A stream within one piece is
// one plain zlib stream; the cuts depend on the input's length alone, never on the threads, so
// the bytes are always the same. Once a second piece begins, the deflater starts helper threads
// of its own (from a budget the process shares: one fewer than its processors), owns them and
// joins them when it finishes or is destroyed; its caller's thread deflates pieces as well. One
// thread at a time per deflater; its helpers touch only the pieces handed to them (tested under
// ThreadSanitizer, label threads).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace opc::zipio {

class PieceDeflater {
public:
    // Input bytes per piece, and how far back a piece's matches reach before it.
    static constexpr std::size_t pieceSize = std::size_t(512) << 10;
    static constexpr std::size_t primerSize = std::size_t(32) << 10;

    PieceDeflater() = default;
    ~PieceDeflater();
    PieceDeflater(PieceDeflater const&) = delete;
    PieceDeflater& operator=(PieceDeflater const&) = delete;

    bool start(int level);
    // Output of the pieces deflated so far is appended; the rest follows.
    bool compress(void const* data, std::uint64_t size, std::vector<unsigned char>& out);
    bool finish(std::vector<unsigned char>& out);
    // zlib's guess on the stream's first block; known once finish succeeded.
    bool sawText() const { return text; }

private:
    struct Piece {
        enum class State { Waiting, Taken, Done };
        std::vector<unsigned char> primer;
        std::vector<unsigned char> input;
        bool last = false;
        State state = State::Waiting;
        std::vector<unsigned char> output;
        bool deflated = false;
        bool text = false;
    };

    // A new current piece, primed with the end of the input before it, if any.
    bool newPiece(std::vector<unsigned char> const* before);
    // Puts the current piece in flight; one that is not the last is followed by a new one.
    bool hand(bool last);
    // Hands over the pieces done, in order, until at most keep remain in flight.
    bool collect(std::vector<unsigned char>& out, std::size_t keep);
    // Appends the piece's deflated bytes to out.
    bool deflate(Piece& piece, std::vector<unsigned char>& out) const;
    Piece* firstWaiting() const;
    void startHelpers();
    void helperLoop();
    void stopHelpers();

    int level = 0;
    bool failed = false;
    bool helpersStarted = false;
    bool firstCollected = false;
    bool text = false;
    std::unique_ptr<Piece> current;
    // The pieces handed on and not collected yet, in the stream's order. Their states, the
    // queue and stopping are guarded by the mutex.
    std::deque<std::unique_ptr<Piece>> inFlight;
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
    bool stopping = false;
    std::vector<std::thread> helpers;
    int budgetTaken = 0;
};

} // namespace opc::zipio
