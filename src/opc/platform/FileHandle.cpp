/*
 * Opens, reads, writes, copies and syncs files by explicit position, with one set of definitions
 * for Windows and one for POSIX. The open functions return a FileHandle that may be invalid, so
 * valid() has to be tested before a transfer. Reads and writes loop in pieces of at most maxPiece
 * until the size is reached, the file ends or the system fails. Exceptions raised on the way to an
 * open are caught, since these functions are noexcept. The destructor and moves drop a handle
 * through release(), which ignores errors, while close() reports them.
 */
#include <opc/platform/FileHandle.h>

#include <opc/platform/NativeFile.h>
#include <opc/platform/Text.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace opc::detail {

namespace {
// Larger requests go to the system in pieces, which every platform accepts.
constexpr std::size_t maxPiece = std::size_t(1) << 30;
} // namespace

FileHandle::~FileHandle() { release(); }

#ifdef _WIN32

namespace {
// A file system that cannot flush a folder (FAT, a network share) or a folder the user may not
// open for writing: the renames of the commit are written through as they are made, so its
// entries are on the disk already.
bool flushedByRename(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_PARAMETER;
}
} // namespace

// The source is left with nullptr, so its destructor does not close the handle a second time.
FileHandle::FileHandle(FileHandle&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this test a self-move would close the file and leave the handle empty.
    if (this != &other) {
        release();
        handle = std::exchange(other.handle, nullptr);
    }
    return *this;
}

// A handle on the file, or an invalid one; the error stays in GetLastError.
FileHandle FileHandle::openNative(std::u16string const& path, unsigned long access, unsigned long sharing,
                                  unsigned long disposition) noexcept {
    FileHandle file;
    try {
        HANDLE const opened = CreateFileW(makeNativePath(path).c_str(), access, sharing, nullptr, disposition,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        // Windows marks a failed open with INVALID_HANDLE_VALUE, while this class tests for
        // nullptr; storing the former would make valid() return true.
        if (opened != INVALID_HANDLE_VALUE)
            file.handle = opened;
    } catch (...) {
    }
    return file;
}

FileHandle FileHandle::openForReading(std::u16string const& path) noexcept {
    // Sharing all three kinds of access lets other processes write, rename or delete the file
    // while it is being read.
    return openNative(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
}

FileHandle FileHandle::createForWriting(std::u16string const& path) noexcept {
    // Others may open the file for reading meanwhile, but not for writing or deleting.
    return openNative(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
}

FileHandle FileHandle::openForOverwriting(std::u16string const& path) noexcept {
    // TRUNCATE_EXISTING fails when there is no such file, so this function does not create one.
    return openNative(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, TRUNCATE_EXISTING);
}

bool FileHandle::syncPath(std::u16string const& path, bool folder) noexcept {
    try {
        // A folder opens as a handle only with backup semantics; NTFS flushes its entries then.
        HANDLE const opened = CreateFileW(makeNativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL,
                                          nullptr);
        if (opened == INVALID_HANDLE_VALUE)
            return folder && flushedByRename(GetLastError());
        bool const flushed = FlushFileBuffers(opened) != 0;
        // Taken before CloseHandle, which may change the last error; it is put back below for the
        // caller.
        DWORD const error = GetLastError();
        CloseHandle(opened);
        // Only a folder is excused here: for a file, the same error codes mean that its data was
        // not flushed.
        if (!flushed && folder && flushedByRename(error))
            return true;
        SetLastError(error);
        return flushed;
    } catch (...) {
        return false;
    }
}

bool FileHandle::valid() const noexcept { return handle != nullptr; }

bool FileHandle::writeAt(std::uint64_t offset, void const* buffer, std::size_t size) noexcept {
    for (std::size_t total = 0; total < size;) {
        OVERLAPPED at{};
        std::uint64_t const position = offset + total;
        // The position travels in two 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD done = 0;
        DWORD const piece = static_cast<DWORD>(std::min(size - total, maxPiece));
        // A write that succeeds with no bytes counts as a failure, since total would not advance
        // and the loop would not end.
        if (!WriteFile(handle, static_cast<char const*>(buffer) + total, piece, &done, &at) || done == 0)
            return false;
        total += done;
    }
    return true;
}

// No positional copy inside the kernel here: the caller copies through its own buffer.
std::uint64_t FileHandle::copyRangeFrom(FileHandle&, std::uint64_t, std::uint64_t, std::uint64_t) noexcept {
    return 0;
}

std::int64_t FileHandle::readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept {
    std::size_t total = 0;
    while (total < size) {
        OVERLAPPED at{};
        std::uint64_t const position = offset + total;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD got = 0;
        DWORD const piece = static_cast<DWORD>(std::min(size - total, maxPiece));
        // Reading at or past the end with an explicit position fails with ERROR_HANDLE_EOF; that
        // is a short read here, so the bytes gathered so far are returned.
        if (!ReadFile(handle, static_cast<char*>(buffer) + total, piece, &got, &at))
            return GetLastError() == ERROR_HANDLE_EOF ? static_cast<std::int64_t>(total) : -1;
        if (got == 0)
            break;
        total += got;
    }
    return static_cast<std::int64_t>(total);
}

bool FileHandle::size(std::uint64_t& result) noexcept {
    LARGE_INTEGER length;
    if (!GetFileSizeEx(handle, &length))
        return false;
    result = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}

void FileHandle::release() noexcept {
    if (handle != nullptr)
        CloseHandle(handle);
    handle = nullptr;
}

bool FileHandle::close() noexcept {
    // A handle that is already closed or was not opened counts as closed, so a second call returns
    // true.
    bool const closed = handle == nullptr || CloseHandle(handle) != 0;
    handle = nullptr;
    return closed;
}

#else

// The source gets -1 rather than 0, because 0 is a valid descriptor.
FileHandle::FileHandle(FileHandle&& other) noexcept : descriptor(std::exchange(other.descriptor, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        release();
        descriptor = std::exchange(other.descriptor, -1);
    }
    return *this;
}

FileHandle FileHandle::openForReading(std::u16string const& path) noexcept {
    FileHandle file;
    try {
        // O_CLOEXEC keeps the descriptor from being inherited by a program this process starts.
        file.descriptor = ::open(makeNativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    } catch (...) {
    }
    return file;
}

FileHandle FileHandle::createForWriting(std::u16string const& path) noexcept {
    FileHandle file;
    try {
        // Emptied only when it holds anything: truncating a file makes some file systems (ext4)
        // write its data out at close, which a new temporary file does not need.
        file.descriptor = ::open(makeNativePath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        struct stat status {};
        // The handle is also given up when the size cannot be read or the truncation fails, so a
        // valid handle means an empty file.
        if (file.descriptor >= 0 && (::fstat(file.descriptor, &status) != 0 ||
                                     (status.st_size != 0 && ::ftruncate(file.descriptor, 0) != 0)))
            file.release();
    } catch (...) {
    }
    return file;
}

FileHandle FileHandle::openForOverwriting(std::u16string const& path) noexcept {
    FileHandle file;
    try {
        // Without O_CREAT a missing file is an error. O_TRUNC empties the same file in place
        // instead of making a new one, which is why its owner and other names stay.
        file.descriptor = ::open(makeNativePath(path).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    } catch (...) {
    }
    return file;
}

bool FileHandle::syncPath(std::u16string const& path, bool folder) noexcept {
    try {
        // O_DIRECTORY makes the open fail when the path is not a folder.
        int const opened = folder ? ::open(makeNativePath(path).c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC)
                                  : openForAnyAccess(path);
        if (opened < 0)
            return false;
        bool const synced = ::fsync(opened) == 0;
        // close may overwrite errno, so the result of fsync is kept across it and restored for the
        // caller's message.
        int const error = errno;
        ::close(opened);
        errno = error;
        return synced;
    } catch (...) {
        return false;
    }
}

bool FileHandle::valid() const noexcept { return descriptor >= 0; }

bool FileHandle::writeAt(std::uint64_t offset, void const* buffer, std::size_t size) noexcept {
    for (std::size_t total = 0; total < size;) {
        // A single call may write less than asked, so the next one resumes at offset + total. A
        // request of 2.5 GiB takes at least three calls: 1, 1 and 0.5 GiB.
        ssize_t const done = ::pwrite(descriptor, static_cast<char const*>(buffer) + total,
                                      std::min(size - total, maxPiece), static_cast<off_t>(offset + total));
        // A signal arrived before anything was written; the same piece is tried again.
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        total += static_cast<std::size_t>(done);
    }
    return true;
}

std::uint64_t FileHandle::copyRangeFrom(FileHandle& source, std::uint64_t sourceOffset, std::uint64_t length,
                                        std::uint64_t offset) noexcept {
    auto from = static_cast<off_t>(sourceOffset);
    auto to = static_cast<off_t>(offset);
    std::uint64_t done = 0;
    while (done < length) {
        // The call advances from and to by itself, and leaves the file positions of both
        // descriptors alone; only done has to be counted here.
        ssize_t const copied = ::copy_file_range(source.descriptor, &from, descriptor, &to,
                                                 std::min<std::uint64_t>(length - done, maxPiece), 0);
        if (copied < 0 && errno == EINTR)
            continue;
        // The end of the source and an error both stop the copy without being told apart. With
        // length 100 and 60 bytes left in the source, the result is 60, and the caller can go on
        // from there.
        if (copied <= 0)
            break;
        done += static_cast<std::uint64_t>(copied);
    }
    return done;
}

std::int64_t FileHandle::readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept {
    std::size_t total = 0;
    while (total < size) {
        ssize_t const got = ::pread(descriptor, static_cast<char*>(buffer) + total, std::min(size - total, maxPiece),
                                    static_cast<off_t>(offset + total));
        if (got < 0 && errno == EINTR)
            continue;
        // Bytes already read by earlier rounds are not reported when a later one fails.
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(total);
}

// On failure result keeps its former value, so it may be used only after true.
bool FileHandle::size(std::uint64_t& result) noexcept {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return false;
    result = static_cast<std::uint64_t>(status.st_size);
    return true;
}

void FileHandle::release() noexcept {
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

bool FileHandle::close() noexcept {
    bool const closed = descriptor < 0 || ::close(descriptor) == 0;
    // Cleared even when close failed: the system may already have given the number to another
    // file, which a second close would then hit.
    descriptor = -1;
    return closed;
}

#endif

} // namespace opc::detail
