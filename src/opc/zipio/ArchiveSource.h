#pragma once
// Where the reader takes an archive's bytes from: read by position, never throwing. A source
// that cannot tell its length cannot be read as an archive. Sources are made by the package and
// owned by the ArchiveReader. readAt and length of the sources that the reader is given
// (FileSource, StreamSource) may be called from several threads at once: the entry readers of
// one archive are read on several threads. A ReadAhead over a source is one thread's.
#include <boost/system/error_code.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace opc::zipio {

class ArchiveSource {
public:
    virtual ~ArchiveSource();
    // The bytes read at offset, fewer than size only at the end of the source; -1 on failure.
    virtual std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept = 0;
    virtual bool length(std::uint64_t& result) noexcept = 0;
    // The system's error of the last call that failed, where the system reported one; the
    // default code (0) otherwise.
    boost::system::error_code systemError() const noexcept;

protected:
    // Keeps the system's error of the call that has just failed.
    void noteSystemError() noexcept;

private:
    // A value of the system category; atomic, since reads may fail on several threads at once.
    std::atomic<int> lastError{0};
};

// Reads exactly size bytes at offset; false when the source fails or ends before.
bool readFully(ArchiveSource& source, std::uint64_t offset, void* buffer, std::size_t size) noexcept;

} // namespace opc::zipio
