#pragma once
// An open file of a storage, read and written by position, without exceptions: every operation
// reports failure through its result and leaves the system's error in errno (or GetLastError on
// Windows). The storage that opened it makes it; its owner closes it, or the destructor does.
// One thread at a time, except readAt and size, which keep no cursor and may be called from
// several threads at once.
#include <cstddef>
#include <cstdint>

namespace opc {

class StorageFile {
public:
    virtual ~StorageFile();

    // The bytes read at offset: fewer than size only at the end of the file; -1 on failure.
    virtual std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept = 0;
    virtual bool size(std::uint64_t& result) noexcept = 0;
    virtual bool writeAt(std::uint64_t offset, void const* buffer, std::size_t size) noexcept = 0;
    // Copies up to length bytes of source from sourceOffset to offset in this file without
    // reading them through the caller, where the storage can (within the kernel, say); the bytes
    // copied, fewer (0 where it cannot) where it stops.
    virtual std::uint64_t copyRangeFrom(StorageFile& source, std::uint64_t sourceOffset, std::uint64_t length,
                                        std::uint64_t offset) noexcept = 0;
    // Closes the file now; false when the storage reports a failure (a write it could not
    // complete, on some file systems). The file is unusable afterwards either way.
    virtual bool close() noexcept = 0;
};

} // namespace opc
