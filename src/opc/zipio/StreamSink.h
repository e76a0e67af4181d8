#pragma once
// An archive written into a caller's std::ostream, which must be able to seek back, so that a
// local header can be completed after its entry. A stream that throws (exceptions() set)
// reports a failure instead. The stream belongs to the caller and must outlive the sink; the
// sink never closes it.
#include <opc/zipio/ArchiveSink.h>

#include <ostream>

namespace opc::zipio {

class StreamSink : public ArchiveSink {
public:
    explicit StreamSink(std::ostream& stream);

    bool write(void const* data, std::size_t size) noexcept override;
    bool writeAt(std::uint64_t offset, void const* data, std::size_t size) noexcept override;
    bool finish() noexcept override;

private:
    std::ostream& stream;
    // Where the archive starts in the stream.
    std::streamoff start = -1;
};

} // namespace opc::zipio
