#pragma once
// Where the writer puts an archive: appended bytes, a few bytes overwritten once an entry's
// sizes are known, and byte ranges copied from a source. Never throws: every operation reports
// failure through its result. Owned by the ArchiveWriter; one thread at a time.
#include <opc/zipio/ArchiveSource.h>

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>

namespace opc::zipio {

class ArchiveSink {
public:
    virtual ~ArchiveSink();
    virtual bool write(void const* data, std::size_t size) noexcept = 0;
    // Overwrites bytes written earlier.
    virtual bool writeAt(std::uint64_t offset, void const* data, std::size_t size) noexcept = 0;
    // Appends length bytes of the source, from offset on.
    virtual bool copyFrom(ArchiveSource& source, std::uint64_t offset, std::uint64_t length) noexcept;
    // Hands every byte on to the file or stream; a file sink closes its file. Nothing is
    // written after it.
    virtual bool finish() noexcept = 0;
    // The system's error of the first operation that failed (a full disk, say); none where the
    // sink does not know it.
    virtual boost::system::error_code systemError() const noexcept;
};

} // namespace opc::zipio
