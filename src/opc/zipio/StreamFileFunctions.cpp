/*
 * Lets minizip write an archive into a std::ostream through its C callbacks. The stream's address
 * goes in as the file name, comes back from openStream as the handle, and the later callbacks cast
 * that handle to std::ostream, so the pointer given at open must be a std::ostream pointer, not
 * one to a derived class. No callback uses the opaque argument; they work with the stream's own
 * position and state bits.
 */
#include <opc/zipio/StreamFileFunctions.h>

#include <cstdint>
#include <ostream>

namespace opc::zipio {

namespace {

constexpr int seekFromStart = 0;
constexpr int seekFromCurrent = 1;
constexpr int seekFromEnd = 2;

// End of file counts as a failure too, not only the fail and bad bits.
bool clean(std::ios const& stream) { return !(stream.eof() || stream.fail() || stream.bad()); }

bool mapOrigin(int origin, std::ios_base::seekdir& direction) {
    switch (origin) {
    case seekFromStart:
        direction = std::ios_base::beg;
        return true;
    case seekFromCurrent:
        direction = std::ios_base::cur;
        return true;
    case seekFromEnd:
        direction = std::ios_base::end;
        return true;
    default:
        return false;
    }
}

voidpf ZCALLBACK openStream(voidpf, void const* stream, int) { return const_cast<void*>(stream); }

uLong ZCALLBACK readNothing(voidpf, voidpf, void*, uLong) { return 0; }

// A stream with exceptions() set may throw from any call; minizip's C frames must never see
// that, so each operation turns an exception into its failure result.

uLong ZCALLBACK writeOutput(voidpf, voidpf stream, void const* buffer, uLong count) {
    try {
        auto& out = *static_cast<std::ostream*>(stream);
        // The count reported is how far the position moved, not the count asked for: from 100 to
        // 150 it is 50.
        std::streamoff const before = out.tellp();
        out.write(static_cast<char const*>(buffer), static_cast<std::streamsize>(count));
        std::streamoff const after = out.tellp();
        return static_cast<std::uint32_t>(after - before);
    } catch (...) {
        return 0;
    }
}

ZPOS64_T ZCALLBACK tellOutput(voidpf, voidpf stream) {
    try {
        // tellp reports a failed stream as -1, which becomes the same all-ones value that an
        // exception gives.
        return static_cast<ZPOS64_T>(static_cast<std::streamoff>(static_cast<std::ostream*>(stream)->tellp()));
    } catch (...) {
        return static_cast<ZPOS64_T>(-1);
    }
}

long ZCALLBACK seekOutput(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    std::ios_base::seekdir direction;
    if (!mapOrigin(origin, direction))
        return -1;
    try {
        auto& out = *static_cast<std::ostream*>(stream);
        out.seekp(static_cast<std::streamoff>(offset), direction);
        return clean(out) ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

// Serves as both close and error check, so closing only reports the state.
int ZCALLBACK outputState(voidpf, voidpf stream) { return clean(*static_cast<std::ostream*>(stream)) ? 0 : -1; }

} // namespace

void fill_ostream_filefunc64(zlib_filefunc64_def* table) {
    *table = zlib_filefunc64_def();
    table->zopen64_file = openStream;
    table->zread_file = readNothing;
    table->zwrite_file = writeOutput;
    table->ztell64_file = tellOutput;
    table->zseek64_file = seekOutput;
    table->zclose_file = outputState;
    table->zerror_file = outputState;
    table->opaque = nullptr;
}

} // namespace opc::zipio
