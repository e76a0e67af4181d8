/*
 * Feeds a caller's bytes through a zlib stream and appends what comes out to the caller's vector.
 * start must succeed first; prime may follow, then any number of compress and flush calls, then
 * finish. These last three only set the input and leave the output loop to run. The stream stays
 * held after finish, so that sawText can still read it, and the destructor gives it back.
 */
#include <opc/zipio/ZlibDeflater.h>

#include <opc/zipio/ZlibStreamPool.h>

#include <algorithm>

namespace opc::zipio {

namespace {
// zlib counts input in a uInt, so larger data goes in by pieces: 2.5 GiB as 1, 1 and 0.5 GiB.
constexpr std::uint64_t maxPiece = std::uint64_t(1) << 30;
constexpr std::size_t firstStep = 4 * 1024;
constexpr std::size_t outputStep = 64 * 1024;
} // namespace

ZlibDeflater::~ZlibDeflater() {
    if (stream)
        ZlibStreamPool::instance().give(std::move(stream), level);
}

bool ZlibDeflater::start(int levelToUse) {
    level = levelToUse;
    stream = ZlibStreamPool::instance().take(level);
    return stream != nullptr;
}

bool ZlibDeflater::prime(void const* data, std::size_t size) {
    return deflateSetDictionary(stream.get(), static_cast<Bytef const*>(data), static_cast<uInt>(size)) == Z_OK;
}

bool ZlibDeflater::compress(void const* data, std::uint64_t size, std::vector<unsigned char>& out) {
    auto const* bytes = static_cast<unsigned char const*>(data);
    for (std::uint64_t done = 0; done < size;) {
        auto const piece = static_cast<uInt>(std::min(size - done, maxPiece));
        stream->next_in = const_cast<unsigned char*>(bytes + done);
        stream->avail_in = piece;
        if (!run(Z_NO_FLUSH, out))
            return false;
        // run returns true here only once avail_in is 0, so the whole piece has been taken in,
        // though part of its output may still wait inside zlib.
        done += piece;
    }
    return true;
}

bool ZlibDeflater::flush(std::vector<unsigned char>& out) {
    stream->next_in = nullptr;
    stream->avail_in = 0;
    return run(Z_SYNC_FLUSH, out);
}

bool ZlibDeflater::finish(std::vector<unsigned char>& out) {
    stream->next_in = nullptr;
    stream->avail_in = 0;
    return run(Z_FINISH, out);
}

bool ZlibDeflater::run(int flush, std::vector<unsigned char>& out) {
    // The room offered grows from a little to outputStep: most calls give little or nothing, and
    // the room is zeroed before zlib writes into it.
    for (std::size_t room = firstStep;; room = std::min(2 * room, outputStep)) {
        std::size_t const before = out.size();
        try {
            out.resize(before + room);
        } catch (...) {
            return false;
        }
        stream->next_out = out.data() + before;
        stream->avail_out = static_cast<uInt>(room);
        int const result = deflate(stream.get(), flush);
        // Cuts off the room zlib left unused: with 100 bytes before, 4096 offered and 4000 left,
        // 196 remain.
        out.resize(out.size() - stream->avail_out);
        if (result == Z_STREAM_END)
            return true;
        // Z_BUF_ERROR only means that no progress was possible, as when the previous round exactly
        // filled its room and nothing was left to write.
        if (result != Z_OK && result != Z_BUF_ERROR)
            return false;
        // A flush is complete, like the input taken in, once zlib leaves output room unused.
        if (flush != Z_FINISH && stream->avail_in == 0 && stream->avail_out != 0)
            return true;
    }
}

} // namespace opc::zipio
