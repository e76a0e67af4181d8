#include <opc/platform/FileHandle.h>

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

FileHandle::FileHandle(FileHandle&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        release();
        handle = std::exchange(other.handle, nullptr);
    }
    return *this;
}

FileHandle FileHandle::openForReading(std::u16string const& path) noexcept {
    FileHandle file;
    try {
        HANDLE const opened = CreateFileW(makeNativePath(path).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened != INVALID_HANDLE_VALUE)
            file.handle = opened;
    } catch (...) {
    }
    return file;
}

bool FileHandle::valid() const noexcept { return handle != nullptr; }

std::int64_t FileHandle::readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept {
    std::size_t total = 0;
    while (total < size) {
        OVERLAPPED at{};
        std::uint64_t const position = offset + total;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD got = 0;
        DWORD const piece = static_cast<DWORD>(std::min(size - total, maxPiece));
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

#else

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
        file.descriptor = ::open(makeNativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    } catch (...) {
    }
    return file;
}

bool FileHandle::valid() const noexcept { return descriptor >= 0; }

std::int64_t FileHandle::readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept {
    std::size_t total = 0;
    while (total < size) {
        ssize_t const got = ::pread(descriptor, static_cast<char*>(buffer) + total, std::min(size - total, maxPiece),
                                    static_cast<off_t>(offset + total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(total);
}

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

#endif

} // namespace opc::detail
