#pragma once
// An archive in a caller's std::istream, which must be able to seek (canSeek; the package
// copies one that cannot to a file first): every read seeks to its position first, so entry readers may take turns. A stream has one cursor, so a read takes the
// source's lock around its seek and read: entry readers on several threads may read at once,
// one after another inside. A stream that throws (exceptions() set) reports a failure instead;
// its state is cleared before the next read. The stream belongs to the caller and must outlive
// the source, and nobody else may use it while the package is open.
#include <opc/zipio/ArchiveSource.h>

#include <istream>
#include <mutex>

namespace opc::zipio {

class StreamSource : public ArchiveSource {
public:
    explicit StreamSource(std::istream& stream);
    // Whether the stream can be read by position: false for a pipe or a socket. Asks the
    // stream's buffer, leaving the stream's state and position as they were.
    static bool canSeek(std::istream& stream) noexcept;

    std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept override;
    bool length(std::uint64_t& result) noexcept override;

private:
    std::istream& stream;
    std::mutex lock;
};

} // namespace opc::zipio
