#include <opc/zipio/Inflater.h>

#include <isa-l/igzip_lib.h>

#include <cstdint>

namespace opc::zipio {

// ISA-L's state holds its window and decoding tables (some 90 KB): on the heap, once per stream.
class Inflater::Engine {
public:
    inflate_state state;
};

Inflater::Inflater() = default;

Inflater::~Inflater() = default;

bool Inflater::start() {
    if (!engine) {
        try {
            // Left uninitialised, as the init below sets all that is read before it is written:
            // zeroing the window for every entry would cost more than many a small entry's
            // inflating.
            engine.reset(new Engine);
        } catch (...) {
            return false;
        }
    }
    // The whole state, for a reused engine too: the tables, the block state, the bit buffer and
    // the window's counts of the last stream are all set anew.
    isal_inflate_init(&engine->state);
    engine->state.crc_flag = ISAL_DEFLATE;
    supply(nullptr, 0);
    return true;
}

void Inflater::supply(unsigned char const* data, std::size_t size) {
    engine->state.next_in = const_cast<unsigned char*>(data);
    engine->state.avail_in = static_cast<std::uint32_t>(size);
}

std::size_t Inflater::available() const { return engine->state.avail_in; }

Inflater::Status Inflater::run(unsigned char* buffer, std::size_t room, std::size_t& produced) {
    inflate_state& state = engine->state;
    // Past the end, as zlib does, every call tells the end again.
    if (state.block_state == ISAL_BLOCK_FINISH) {
        produced = 0;
        return Status::Ended;
    }
    std::uint32_t const inputBefore = state.avail_in;
    state.next_out = buffer;
    state.avail_out = static_cast<std::uint32_t>(room);
    int const result = isal_inflate(&state);
    produced = room - state.avail_out;
    if (result < 0)
        return Status::Damaged;
    if (state.block_state == ISAL_BLOCK_FINISH)
        return Status::Ended;
    return produced == 0 && state.avail_in == inputBefore ? Status::Stalled : Status::Going;
}

} // namespace opc::zipio
