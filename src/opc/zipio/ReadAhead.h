#pragma once
// Reads a source in large blocks for a walk through it in order of position: a read that the
// block in hand covers is served from memory, any other reads a new block from its offset on.
// So the local headers of a run of small entries cost one read of the source per block, not
// one per entry. Refers to the source, which must outlive it; one thread.
#include <opc/zipio/ArchiveSource.h>

#include <cstdint>
#include <memory>

namespace opc::zipio {

class ReadAhead : public ArchiveSource {
public:
    ReadAhead(ArchiveSource& source, std::uint64_t length);

    std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept override;
    bool length(std::uint64_t& result) noexcept override;

private:
    ArchiveSource& source;
    std::uint64_t const sourceLength;
    std::unique_ptr<unsigned char[]> block;
    std::uint64_t blockOffset = 0;
    std::size_t blockLength = 0;
};

} // namespace opc::zipio
