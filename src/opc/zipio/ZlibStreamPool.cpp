/*
 * Lends deflate streams by compression level and takes them back for reuse. The mutex covers just
 * the search and change of the list; resetting, creating and ending streams happen outside it, so
 * threads do not wait for that work.
 */
#include <opc/zipio/ZlibStreamPool.h>

#include <new>

namespace opc::zipio {

namespace {
// Enough for the streams of a few writers and their helper threads at once.
constexpr std::size_t mostKept = 16;
// Also sizes zlib's symbol buffer, 1 << (8 + 6) = 16384, on which the 16,383 bytes judged by
// TextGuess rest: change both together.
constexpr int memoryLevel = 8;
} // namespace

ZlibStreamPool& ZlibStreamPool::instance() {
    static ZlibStreamPool pool;
    return pool;
}

// The unique_ptr frees only the z_stream itself; deflateEnd frees the state behind it.
ZlibStreamPool::~ZlibStreamPool() {
    for (Kept& one : kept)
        deflateEnd(one.stream.get());
}

std::unique_ptr<z_stream> ZlibStreamPool::take(int level) {
    std::unique_ptr<z_stream> stream;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto one = kept.rbegin(); one != kept.rend(); ++one)
            if (one->level == level) {
                stream = std::move(one->stream);
                // A reverse iterator's base lies one past its element, hence the step: for index 2
                // of 3, base is 3 and next's base 2.
                kept.erase(std::next(one).base());
                break;
            }
    }
    if (stream) {
        // A reset keeps the level, which is why streams are matched by it.
        if (deflateReset(stream.get()) == Z_OK)
            return stream;
        deflateEnd(stream.get());
    }
    stream.reset(new (std::nothrow) z_stream{});
    if (stream && deflateInit2(stream.get(), level, Z_DEFLATED, -MAX_WBITS, memoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        stream.reset();
    return stream;
}

void ZlibStreamPool::give(std::unique_ptr<z_stream> stream, int level) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (kept.size() < mostKept) {
            try {
                kept.push_back({level, std::move(stream)});
                return;
            } catch (...) {
            }
        }
    }
    if (stream)
        deflateEnd(stream.get());
}

} // namespace opc::zipio
