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
// A lock file that its writer has just let go of is refused until the system has deleted it.
constexpr int attempts = 8;
constexpr DWORD pause = 10; // milliseconds
} // namespace

// Windows cannot replace a file that any process holds open, so the lock cannot be held on the
// package itself. It is a hidden file beside it instead, open without sharing, which the system
// deletes when its handle closes, also when the process dies.
FileLock::Outcome FileLock::acquire(std::u16string const& path) {
    release();
    // The package's name in its path replaced, so that the folder is named as the caller did.
    std::u16string const name = detail::nameOf(path);
    std::wstring const lockFile =
        detail::makeNativePath(path.substr(0, path.size() - name.size()) + u"." + name + u".lock");
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
        file = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            break;
        DWORD const error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION)
            return Outcome::Busy;
        if (error == ERROR_PATH_NOT_FOUND)
            return Outcome::Missing;
        if (error != ERROR_ACCESS_DENIED || attempt + 1 == attempts)
            throw Exception("Could not lock file", detail::lastSystemError());
        Sleep(pause);
    }
    handle = file;
    locked = detail::fileStatus(path);
    if (locked.exists)
        return Outcome::Locked;
    release();
    return Outcome::Missing;
}

// The lock file is named after the package, not after the file that holds it: it goes on
// keeping writers out whatever file the rename puts at the package's name.
void FileLock::holdReplacement(std::u16string const&) {}

void FileLock::release() noexcept {
    if (handle != nullptr)
        CloseHandle(handle);
    handle = nullptr;
}

#else

namespace {
// A commit that replaces the file between our open and our lock sends us to the new file; a
// few rounds are enough unless writers follow each other without pause.
constexpr int attempts = 8;
} // namespace

FileLock::Outcome FileLock::acquire(std::u16string const& path) {
    release();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        descriptor = detail::openForAnyAccess(path);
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

void FileLock::holdReplacement(std::u16string const& replacement) {
    int const opened = detail::openForAnyAccess(replacement);
    int locking = opened < 0 ? -1 : 0;
    if (opened >= 0) {
        do
            locking = ::flock(opened, LOCK_EX | LOCK_NB);
        while (locking != 0 && errno == EINTR);
    }
    if (locking != 0) {
        auto const error = detail::lastSystemError();
        if (opened >= 0)
            ::close(opened);
        throw Exception("Could not lock file", error);
    }
    if (replacementDescriptor >= 0)
        ::close(replacementDescriptor);
    replacementDescriptor = opened;
}

void FileLock::release() noexcept {
    for (int* held : {&descriptor, &replacementDescriptor}) {
        if (*held >= 0)
            ::close(*held);
        *held = -1;
    }
}

#endif

} // namespace opc
