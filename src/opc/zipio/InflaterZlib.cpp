#include <opc/zipio/Inflater.h>

#include <zlib.h>

#include <new>

namespace opc::zipio {

class Inflater::Engine {
public:
    ~Engine() {
        // inflateEnd is due only for a stream that inflateInit2 set up.
        if (started)
            inflateEnd(&stream);
    }

    z_stream stream{};
    bool started = false;
};

Inflater::Inflater() = default;

Inflater::~Inflater() = default;

bool Inflater::start() {
    // A started stream is reset in place, keeping its window's memory; one that cannot be is
    // ended and made anew. The reset leaves the input of the last stream supplied: it goes too.
    if (engine && engine->started && inflateReset(&engine->stream) == Z_OK) {
        supply(nullptr, 0);
        return true;
    }
    engine.reset(new (std::nothrow) Engine);
    if (!engine)
        return false;
    engine->started = inflateInit2(&engine->stream, -MAX_WBITS) == Z_OK;
    return engine->started;
}

void Inflater::supply(unsigned char const* data, std::size_t size) {
    engine->stream.next_in = const_cast<unsigned char*>(data);
    engine->stream.avail_in = static_cast<uInt>(size);
}

std::size_t Inflater::available() const { return engine->stream.avail_in; }

Inflater::Status Inflater::run(unsigned char* buffer, std::size_t room, std::size_t& produced) {
    z_stream& stream = engine->stream;
    stream.next_out = buffer;
    stream.avail_out = static_cast<uInt>(room);
    int const result = inflate(&stream, Z_NO_FLUSH);
    produced = room - stream.avail_out;
    switch (result) {
    case Z_STREAM_END:
        return Status::Ended;
    case Z_OK:
        return Status::Going;
    // zlib's word for a call that could do nothing.
    case Z_BUF_ERROR:
        return Status::Stalled;
    // Includes Z_NEED_DICT, since no preset dictionary is ever supplied.
    default:
        return Status::Damaged;
    }
}

} // namespace opc::zipio
