#include <opc/zipio/Deflater.h>

#include <opc/zipio/PieceDeflater.h>
#include <opc/zipio/TextGuess.h>
#include <opc/zipio/ZipFormat.h>

#include <isa-l/igzip_lib.h>

#include <algorithm>

namespace opc::zipio {

namespace {

// ISA-L counts in 32 bits: larger runs go in pieces.
constexpr std::uint64_t maxPiece = std::uint64_t(1) << 30;
constexpr std::size_t outputStep = 64 * 1024;

bool grow(std::vector<unsigned char>& out, std::size_t by) {
    try {
        out.resize(out.size() + by);
    } catch (...) {
        return false;
    }
    return true;
}

// ISA-L's level 1 (its fastest that searches for matches), streamed.
class IsalStream {
public:
    bool start() {
        try {
            // Left uninitialised, as the init and the first call set all that is read: zeroing
            // the stream and the level's tables (some 360 KB) for every entry would cost more
            // than deflating many a small entry.
            stream.reset(new isal_zstream);
            levelBuffer.reset(new unsigned char[ISAL_DEF_LVL1_DEFAULT]);
        } catch (...) {
            return false;
        }
        isal_deflate_init(stream.get());
        stream->level = 1;
        stream->level_buf = levelBuffer.get();
        stream->level_buf_size = ISAL_DEF_LVL1_DEFAULT;
        stream->gzip_flag = IGZIP_DEFLATE;
        stream->flush = NO_FLUSH;
        return true;
    }

    bool compress(unsigned char const* bytes, std::uint64_t size, std::vector<unsigned char>& out) {
        guess.add(bytes, static_cast<std::size_t>(size));
        for (std::uint64_t done = 0; done < size;) {
            auto const piece = static_cast<std::uint32_t>(std::min(size - done, maxPiece));
            stream->next_in = const_cast<unsigned char*>(bytes + done);
            stream->avail_in = piece;
            if (!run(out))
                return false;
            done += piece;
        }
        return true;
    }

    bool finish(std::vector<unsigned char>& out) {
        stream->next_in = nullptr;
        stream->avail_in = 0;
        stream->end_of_stream = 1;
        return run(out);
    }

    bool sawText() const { return guess.isText(); }

private:
    // Until the input is taken in (or, at the end, the stream is complete) with room to spare.
    bool run(std::vector<unsigned char>& out) {
        for (;;) {
            std::size_t const before = out.size();
            if (!grow(out, outputStep))
                return false;
            stream->next_out = out.data() + before;
            stream->avail_out = static_cast<std::uint32_t>(outputStep);
            int const result = isal_deflate(stream.get());
            out.resize(out.size() - stream->avail_out);
            if (result != COMP_OK)
                return false;
            if (stream->end_of_stream ? stream->internal_state.state == ZSTATE_END
                                      : stream->avail_in == 0 && stream->avail_out != 0)
                return true;
        }
    }

    std::unique_ptr<isal_zstream> stream;
    std::unique_ptr<unsigned char[]> levelBuffer;
    TextGuess guess;
};

} // namespace

// ISA-L's level 1 for zlib's level 1; zlib for the others (a long stream in pieces on several
// threads): ISA-L's higher levels compress less than zlib's default level.
class Deflater::Engine {
public:
    bool start(int level) {
        try {
            if (level == format::fastestLevel) {
                fast = std::make_unique<IsalStream>();
                return fast->start();
            }
            streamed = std::make_unique<PieceDeflater>();
        } catch (...) {
            return false;
        }
        return streamed->start(level);
    }

    bool compress(void const* data, std::uint64_t size, std::vector<unsigned char>& out) {
        auto const* bytes = static_cast<unsigned char const*>(data);
        return fast ? fast->compress(bytes, size, out) : streamed->compress(bytes, size, out);
    }

    bool finish(std::vector<unsigned char>& out) { return fast ? fast->finish(out) : streamed->finish(out); }

    bool sawText() const { return fast ? fast->sawText() : streamed && streamed->sawText(); }

private:
    std::unique_ptr<IsalStream> fast;
    std::unique_ptr<PieceDeflater> streamed;
};

Deflater::Deflater() = default;

Deflater::~Deflater() = default;

bool Deflater::start(int level) {
    engine = std::make_unique<Engine>();
    return engine->start(level);
}

bool Deflater::compress(void const* data, std::uint64_t size, std::vector<unsigned char>& out) {
    return engine->compress(data, size, out);
}

bool Deflater::finish(std::vector<unsigned char>& out) { return engine->finish(out); }

bool Deflater::sawText() const { return engine->sawText(); }

} // namespace opc::zipio
