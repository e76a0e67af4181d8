/*
 * Gives positioned reads over a stream that has only one cursor. readAt and length each take the
 * lock, clear the state left by the call before and move the cursor themselves, so neither depends
 * on where the other left it. canSeek works on the stream's buffer alone and takes no lock.
 */
#include <opc/zipio/StreamSource.h>

#include <algorithm>
#include <limits>

namespace opc::zipio {

StreamSource::StreamSource(std::istream& stream) : stream(stream) {}

bool StreamSource::canSeek(std::istream& stream) noexcept {
    try {
        std::streambuf* buffer = stream.rdbuf();
        if (buffer == nullptr)
            return false;
        std::streampos const failed(std::streamoff(-1));
        std::streampos const here = buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
        // The seek to the end comes before the return to here, so a yes leaves the cursor where it
        // was.
        return here != failed && buffer->pubseekoff(0, std::ios_base::end, std::ios_base::in) != failed &&
               buffer->pubseekpos(here, std::ios_base::in) == here;
    } catch (...) {
        return false;
    }
}

std::int64_t StreamSource::readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept {
    std::lock_guard<std::mutex> const held(lock);
    try {
        // An earlier read that met the end left failbit set, and seekg would fail with it.
        stream.clear();
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max()))
            return -1;
        stream.seekg(static_cast<std::streamoff>(offset), std::ios_base::beg);
        if (stream.fail())
            return -1;
        std::size_t total = 0;
        while (total < size && !stream.eof()) {
            auto const piece = static_cast<std::streamsize>(
                std::min<std::size_t>(size - total, std::numeric_limits<std::streamsize>::max()));
            stream.read(static_cast<char*>(buffer) + total, piece);
            total += static_cast<std::size_t>(stream.gcount());
            // Meeting the end sets failbit too: 100 bytes asked for with 40 left give a count of
            // 40, returned as a short read, while failbit without eofbit is an error.
            if (stream.bad() || (stream.fail() && !stream.eof()))
                return -1;
        }
        return static_cast<std::int64_t>(total);
    } catch (...) {
        // A stream with exceptions() set: a short read at the end throws too, and is a failure
        // here, since the reader never asks for bytes past the length it was told.
        return -1;
    }
}

bool StreamSource::length(std::uint64_t& result) noexcept {
    std::lock_guard<std::mutex> const held(lock);
    try {
        stream.clear();
        stream.seekg(0, std::ios_base::end);
        std::streamoff const end = stream.tellg();
        // tellg gives -1 on failure, which must not become a huge unsigned length.
        if (stream.fail() || end < 0)
            return false;
        result = static_cast<std::uint64_t>(end);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace opc::zipio
