/*
 * Copies in a single loop, copyAll, that works for all four pairs of stream kinds. Overloads of
 * readBlock, writeBlock and finish hide the differences between standard streams and the library's
 * own, and the compiler picks them by argument type. Streams are neither opened nor closed here,
 * and after a failure the destination keeps the blocks already written.
 */
#include <opc/platform/StreamHelper.h>

#include <cstddef>
#include <vector>

namespace opc {
namespace {

constexpr std::size_t blockSize = 1 << 16;

// Reads up to size bytes; returns the count, or -1 when the source failed.
std::int64_t readBlock(std::istream& source, char* buffer, std::size_t size) {
    source.read(buffer, static_cast<std::streamsize>(size));
    // A read that meets the end early sets eofbit and failbit but not badbit, so the last, shorter
    // block still counts.
    if (source.bad())
        return -1;
    return source.gcount();
}

std::int64_t readBlock(InputStream& source, char* buffer, std::size_t size) { return source.read(buffer, size); }

bool writeBlock(std::ostream& destination, char const* buffer, std::size_t size) {
    destination.write(buffer, static_cast<std::streamsize>(size));
    return destination.good();
}

bool writeBlock(OutputStream& destination, char const* buffer, std::size_t size) {
    // A short count is a failure; the rest is not offered again.
    return destination.write(buffer, size) == size;
}

bool finish(std::ostream& destination) {
    destination.flush();
    return destination.good();
}

bool finish(OutputStream& destination) {
    // This flush returns no result, so failures show in the write counts.
    destination.flush();
    return true;
}

template <typename Source, typename Destination>
bool copyAll(Source& source, Destination& destination) {
    std::vector<char> buffer(blockSize);
    for (;;) {
        std::int64_t const count = readBlock(source, buffer.data(), buffer.size());
        if (count < 0)
            return false;
        // Zero marks the end: 70000 bytes arrive as 65536, 4464 and then 0.
        if (count == 0)
            break;
        if (!writeBlock(destination, buffer.data(), static_cast<std::size_t>(count)))
            return false;
    }
    return finish(destination);
}

} // namespace

bool StreamHelper::copyStreamToStream(std::istream& source, std::ostream& destination) {
    return copyAll(source, destination);
}
bool StreamHelper::copyStreamToStream(std::istream& source, OutputStream& destination) {
    return copyAll(source, destination);
}
bool StreamHelper::copyStreamToStream(InputStream& source, std::ostream& destination) {
    return copyAll(source, destination);
}
bool StreamHelper::copyStreamToStream(InputStream& source, OutputStream& destination) {
    return copyAll(source, destination);
}

} // namespace opc
