#include <opc/platform/FileLock.h>

#include <opc/platform/Exception.h>
#include <opc/platform/NativeFile.h>
#include <opc/platform/Text.h>

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace opc {

namespace {
// A commit that replaces the file between our open and our lock sends us to the new file; a
// few rounds are enough unless writers follow each other without pause.
constexpr int attempts = 8;
} // namespace

FileLock::~FileLock() { release(); }

bool FileLock::held() const noexcept {
#ifdef _WIN32
    return handle != nullptr;
#else
    return descriptor >= 0;
#endif
}

#ifdef _WIN32

namespace {
// Windows locks are mandatory: a lock on the data would keep readers out. A byte far beyond
// any package's end is locked instead, as a token that every writer asks for.
constexpr DWORD tokenOffsetHigh = 0x7FFFFFFF;
} // namespace

FileLock::Outcome FileLock::acquire(std::u16string const& path) {
    release();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        HANDLE const file = CreateFileW(detail::makeNativePath(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD const error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                return Outcome::Missing;
            throw Exception("Could not lock file", detail::lastSystemError());
        }
        OVERLAPPED at{};
        at.OffsetHigh = tokenOffsetHigh;
        if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            DWORD const error = GetLastError();
            CloseHandle(file);
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
                return Outcome::Busy;
            SetLastError(error);
            throw Exception("Could not lock file", detail::lastSystemError());
        }
        handle = file;
        locked = detail::fileStatus(path);
        BY_HANDLE_FILE_INFORMATION information{};
        if (GetFileInformationByHandle(file, &information) &&
            locked.fileNumber == ((std::uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow))
            return Outcome::Locked;
        release();
    }
    return Outcome::Busy;
}

void FileLock::release() noexcept {
    if (handle != nullptr)
        CloseHandle(handle);
    handle = nullptr;
}

#else

FileLock::Outcome FileLock::acquire(std::u16string const& path) {
    release();
    std::string const native = detail::makeNativePath(path);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Any access will do for an advisory lock; read access is what a writer has anyway.
        descriptor = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0 && errno == EACCES)
            descriptor = ::open(native.c_str(), O_WRONLY | O_CLOEXEC);
        if (descriptor < 0) {
            if (errno == ENOENT)
                return Outcome::Missing;
            throw Exception("Could not lock file", detail::lastSystemError());
        }
        int locking = 0;
        do
            locking = ::flock(descriptor, LOCK_EX | LOCK_NB);
        while (locking != 0 && errno == EINTR);
        if (locking != 0) {
            int const error = errno;
            release();
            if (error == EWOULDBLOCK)
                return Outcome::Busy;
            errno = error;
            throw Exception("Could not lock file", detail::lastSystemError());
        }
        struct stat status {};
        if (::fstat(descriptor, &status) != 0) {
            auto const error = detail::lastSystemError();
            release();
            throw Exception("Could not lock file", error);
        }
        locked = detail::fileStatus(path);
        if (locked.exists && locked.device == static_cast<std::uint64_t>(status.st_dev) &&
            locked.fileNumber == static_cast<std::uint64_t>(status.st_ino))
            return Outcome::Locked;
        release();
        if (!locked.exists)
            return Outcome::Missing;
    }
    return Outcome::Busy;
}

void FileLock::release() noexcept {
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

#endif

} // namespace opc
