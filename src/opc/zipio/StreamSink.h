#pragma once
// An archive written into a caller's std::ostream. Where the stream can seek back, a local
// header is completed after its entry; where it cannot (a pipe, a socket: found out once, when
// the sink is made), the sink only appends. A stream that throws (exceptions() set) reports a
// failure instead. The stream belongs to the caller and must outlive the sink; the sink never
// closes it.
#include <opc/zipio/ArchiveSink.h>

#include <ostream>

namespace opc::zipio {

class StreamSink : public ArchiveSink {
public:
    explicit StreamSink(std::ostream& stream);

    bool write(void const* data, std::size_t size) noexcept override;
    bool canOverwrite() const noexcept override;
    bool writeAt(std::uint64_t offset, void const* data, std::size_t size) noexcept override;
    bool finish() noexcept override;

private:
    std::ostream& stream;
    bool const seekable;
    // Where the archive starts in the stream.
    std::streamoff start = -1;
};

} // namespace opc::zipio
