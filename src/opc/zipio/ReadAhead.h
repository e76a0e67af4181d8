#pragma once
// Reads the local headers of a source's entries in order of position without reading their
// data: told where the headers lie, a read that the bytes in hand do not cover reads from its
// offset to the end of the headers that follow within a page of each other (up to 64 KiB), so
// a run of small entries costs one read and a large entry's data is never read. Refers to the
// source, which must outlive it; one thread.
#include <opc/zipio/ArchiveSource.h>

#include <cstdint>
#include <vector>

namespace opc::zipio {

class ReadAhead : public ArchiveSource {
public:
    // Where a read is expected: [begin, end) of the source.
    struct Span {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
    };
    // spans in order of begin.
    ReadAhead(ArchiveSource& source, std::uint64_t length, std::vector<Span> spans);

    std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept override;
    bool length(std::uint64_t& result) noexcept override;

private:
    // How far a read from offset of size bytes reaches with the spans that follow it closely.
    std::uint64_t reach(std::uint64_t offset, std::size_t size) const;

    ArchiveSource& source;
    std::uint64_t const sourceLength;
    std::vector<Span> const spans;
    std::vector<unsigned char> held;
    std::uint64_t heldAt = 0;
};

} // namespace opc::zipio
