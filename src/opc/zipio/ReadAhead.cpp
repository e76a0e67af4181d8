/*
 * Serves small reads from one block of up to 1 MiB, refilled from the requested offset whenever a
 * read is not wholly inside it. Every read may replace that block, so calls must not overlap.
 */
#include <opc/zipio/ReadAhead.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace opc::zipio {

namespace {
constexpr std::size_t blockSize = std::size_t(1) << 20;
} // namespace

ReadAhead::ReadAhead(ArchiveSource& source, std::uint64_t length) : source(source), sourceLength(length) {}

std::int64_t ReadAhead::readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept {
    // Subtracting instead of adding offset and size avoids wrap-around. For a block of 500 bytes
    // at 1000, 200 bytes at 1400 are not covered, as only 100 remain.
    bool const covered = block && offset >= blockOffset && offset - blockOffset <= blockLength &&
                         size <= blockLength - (offset - blockOffset);
    if (!covered) {
        // Requests larger than a block go straight to the source.
        if (size > blockSize || offset >= sourceLength)
            return source.readAt(offset, buffer, size);
        if (!block) {
            block.reset(new (std::nothrow) unsigned char[blockSize]);
            if (!block)
                return source.readAt(offset, buffer, size);
        }
        auto const want = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, sourceLength - offset));
        std::int64_t const got = source.readAt(offset, block.get(), want);
        blockOffset = offset;
        // After a failed read the length is 0, so stale bytes are not served later.
        blockLength = got < 0 ? 0 : static_cast<std::size_t>(got);
        if (got < 0)
            return -1;
    }
    // Less than size when the block ends early, at the end of the source or after a short read.
    std::size_t const available = std::min(size, blockLength - static_cast<std::size_t>(offset - blockOffset));
    std::memcpy(buffer, block.get() + (offset - blockOffset), available);
    return static_cast<std::int64_t>(available);
}

bool ReadAhead::length(std::uint64_t& result) noexcept {
    result = sourceLength;
    return true;
}

} // namespace opc::zipio
