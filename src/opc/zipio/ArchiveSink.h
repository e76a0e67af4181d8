#pragma once
// Where the writer puts an archive: appended bytes, a few bytes overwritten once an entry's
// sizes are known (where the sink can go back), and byte ranges copied from a source. Never
// throws: every operation reports failure through its result. Owned by the ArchiveWriter; one
// thread at a time.
#include <opc/zipio/ArchiveSource.h>

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>

namespace opc::zipio {

class ArchiveSink {
public:
    virtual ~ArchiveSink();
    virtual bool write(void const* data, std::size_t size) noexcept = 0;
    // False for a destination that only takes bytes in order (a pipe, a socket): the writer
    // then never overwrites, and each entry's CRC-32 and sizes follow its data.
    virtual bool canOverwrite() const noexcept;
    // Overwrites bytes written earlier.
    virtual bool writeAt(std::uint64_t offset, void const* data, std::size_t size) noexcept = 0;
    // Appends length bytes of the source, from offset on.
    virtual bool copyFrom(ArchiveSource& source, std::uint64_t offset, std::uint64_t length) noexcept;
    // Hands every byte on to the file or stream; a file sink closes its file. Nothing is
    // written after it.
    virtual bool finish() noexcept = 0;
    // The system's error of the last call that failed (also a read of the source of a copy),
    // where the system reported one; the default code (0) otherwise.
    boost::system::error_code systemError() const noexcept { return lastError; }

protected:
    // Keeps the system's error of the call that has just failed; false, for the caller to return.
    bool failWithSystemError() noexcept;

private:
    boost::system::error_code lastError;
};

} // namespace opc::zipio
