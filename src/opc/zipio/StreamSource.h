#pragma once
// An archive in a caller's std::istream, which must be able to seek: every read seeks to its
// position first, so entry readers may take turns. A stream that throws (exceptions() set)
// reports a failure instead; its state is cleared before the next read. The stream belongs to
// the caller and must outlive the source.
#include <opc/zipio/ArchiveSource.h>

#include <istream>

namespace opc::zipio {

class StreamSource : public ArchiveSource {
public:
    explicit StreamSource(std::istream& stream);

    std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept override;
    bool length(std::uint64_t& result) noexcept override;

private:
    std::istream& stream;
};

} // namespace opc::zipio
