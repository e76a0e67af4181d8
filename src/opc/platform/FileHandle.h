#pragma once
// An open file of the local disk, read and written by position, without exceptions: every
// operation reports failure through its result and leaves the system's error in errno (or
// GetLastError on Windows). Owns its descriptor, closed by the destructor. Internal to the
// library; one thread at a time per handle, except readAt and size, which keep no cursor and
// may be called from several threads at once.
#include <cstddef>
#include <cstdint>
#include <string>

namespace opc::detail {

class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(FileHandle const&) = delete;
    FileHandle& operator=(FileHandle const&) = delete;

    // An invalid handle when the file cannot be opened.
    static FileHandle openForReading(std::u16string const& path) noexcept;
    // Creates the file, or empties an existing one, for writing.
    static FileHandle createForWriting(std::u16string const& path) noexcept;
    // Empties an existing file for writing; its owner, permissions and other names stay.
    static FileHandle openForOverwriting(std::u16string const& path) noexcept;
    // Writes a file's data, or a folder's entries, through to the disk.
    static bool syncPath(std::u16string const& path, bool folder) noexcept;

    bool valid() const noexcept;
    // The bytes read at offset: fewer than size only at the end of the file; -1 on failure.
    std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept;
    bool size(std::uint64_t& result) noexcept;
    bool writeAt(std::uint64_t offset, void const* buffer, std::size_t size) noexcept;
    // Copies up to length bytes of source from sourceOffset to offset in this file inside the
    // kernel; the bytes copied, fewer (0 on a system without such a copy) where it stops.
    std::uint64_t copyRangeFrom(FileHandle& source, std::uint64_t sourceOffset, std::uint64_t length,
                                std::uint64_t offset) noexcept;
    // Closes the file now; false when the system reports a failure (a write it could not
    // complete, on some file systems). The handle is invalid afterwards either way.
    bool close() noexcept;

private:
    void release() noexcept;
#ifdef _WIN32
    static FileHandle openNative(std::u16string const& path, unsigned long access, unsigned long sharing,
                                 unsigned long disposition) noexcept;
    void* handle = nullptr;
#else
    int descriptor = -1;
#endif
};

} // namespace opc::detail
