#include <opc/zipio/StreamSink.h>

#include <algorithm>
#include <limits>

namespace opc::zipio {

namespace {

// Asks the stream's buffer itself, which leaves the stream's state as it was: a buffer that
// tells its position and goes back to it can seek.
bool canSeek(std::ostream& stream) noexcept {
    try {
        std::streambuf* buffer = stream.rdbuf();
        if (buffer == nullptr || stream.fail())
            return buffer != nullptr;
        std::streampos const failed(std::streamoff(-1));
        std::streampos const here = buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::out);
        return here != failed && buffer->pubseekpos(here, std::ios_base::out) == here;
    } catch (...) {
        return false;
    }
}

} // namespace

StreamSink::StreamSink(std::ostream& stream) : stream(stream), seekable(canSeek(stream)) {}

bool StreamSink::canOverwrite() const noexcept { return seekable; }

bool StreamSink::write(void const* data, std::size_t size) noexcept {
    try {
        if (seekable && start < 0)
            start = stream.tellp();
        if (seekable && start < 0)
            return false;
        auto const* bytes = static_cast<char const*>(data);
        for (std::size_t done = 0; done < size;) {
            auto const piece = std::min<std::size_t>(size - done, std::numeric_limits<std::streamsize>::max());
            stream.write(bytes + done, static_cast<std::streamsize>(piece));
            done += piece;
        }
        return !stream.fail();
    } catch (...) {
        return false;
    }
}

bool StreamSink::writeAt(std::uint64_t offset, void const* data, std::size_t size) noexcept {
    if (!seekable)
        return false;
    try {
        std::streamoff const end = stream.tellp();
        if (start < 0 || end < 0)
            return false;
        stream.seekp(start + static_cast<std::streamoff>(offset));
        stream.write(static_cast<char const*>(data), static_cast<std::streamsize>(size));
        stream.seekp(end);
        return !stream.fail();
    } catch (...) {
        return false;
    }
}

// Flushing the caller's stream is the commit's to decide (it does when syncing to the disk).
bool StreamSink::finish() noexcept { return !stream.fail(); }

} // namespace opc::zipio
