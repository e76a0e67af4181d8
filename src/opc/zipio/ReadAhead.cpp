/*
 * Answers reads from one held range of bytes and refills that range when a read falls outside it.
 * reach picks how far a refill goes, from the known spans; readAt copies from the range, or goes
 * straight to the source when the range cannot help.
 */
#include <opc/zipio/ReadAhead.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace opc::zipio {

namespace {
// Bytes between two headers that are read rather than skipped: one more call costs more than
// copying a page.
constexpr std::uint64_t largestGap = 4096;
// The most that one read takes.
constexpr std::uint64_t largestRead = std::uint64_t(1) << 16;
} // namespace

ReadAhead::ReadAhead(ArchiveSource& source, std::uint64_t length, std::vector<Span> spans)
    : source(source), sourceLength(length), spans(std::move(spans)) {}

std::uint64_t ReadAhead::reach(std::uint64_t offset, std::size_t size) const {
    std::uint64_t end = offset + size;
    auto next = std::lower_bound(spans.begin(), spans.end(), offset,
                                 [](Span const& span, std::uint64_t at) { return span.begin < at; });
    // With spans [0, 60), [200, 260) and [9000, 9060), 30 bytes read at 0 reach 260: the third
    // span begins past 260 + 4096.
    for (; next != spans.end() && next->begin <= end + largestGap && next->end - offset <= largestRead; ++next)
        end = std::max(end, next->end);
    return std::min(end, sourceLength);
}

std::int64_t ReadAhead::readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept {
    // Tested in this order so that neither unsigned subtraction wraps below zero.
    bool const covered = offset >= heldAt && offset - heldAt <= held.size() && size <= held.size() - (offset - heldAt);
    if (!covered) {
        // Beyond the source's end, reach would return less than offset and the length computed
        // below would wrap.
        if (offset >= sourceLength || size > largestRead)
            return source.readAt(offset, buffer, size);
        auto const want = static_cast<std::size_t>(reach(offset, size) - offset);
        try {
            held.resize(want);
        } catch (std::bad_alloc const&) {
            held.clear();
            return source.readAt(offset, buffer, size);
        }
        std::int64_t const got = source.readAt(offset, held.data(), held.size());
        heldAt = offset;
        // Shrunk to what came, so a failed read leaves no bytes that a later one could take for
        // covered.
        held.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        if (got < 0)
            return -1;
    }
    std::size_t const available = std::min(size, held.size() - static_cast<std::size_t>(offset - heldAt));
    std::memcpy(buffer, held.data() + (offset - heldAt), available);
    return static_cast<std::int64_t>(available);
}

bool ReadAhead::length(std::uint64_t& result) noexcept {
    result = sourceLength;
    return true;
}

} // namespace opc::zipio
