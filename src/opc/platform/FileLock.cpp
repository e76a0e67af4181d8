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
// keeping writers out whatever file the rename puts at the package's name. The temporary file is
// held by the writer's open handle on it, which keeps others from deleting it.
FileLock::Outcome FileLock::holdTemporary(std::u16string const& path, bool) {
    std::wstring const native = detail::makeNativePath(path);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        HANDLE const file = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            temporary = path;
            created = detail::fileStatus(path);
            return Outcome::Locked;
        }
        DWORD const error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            throw Exception("Could not create temporary file", detail::lastSystemError());
        if (!DeleteFileW(native.c_str())) {
            DWORD const held = GetLastError();
            if (held == ERROR_SHARING_VIOLATION || held == ERROR_ACCESS_DENIED)
                return Outcome::Busy;
            if (held != ERROR_FILE_NOT_FOUND)
                throw Exception("Could not create temporary file", detail::lastSystemError());
        }
    }
    return Outcome::Busy;
}

void FileLock::release() noexcept {
    if (handle != nullptr)
        CloseHandle(handle);
    handle = nullptr;
}

void FileLock::removeTemporary() noexcept {
    try {
        if (!temporary.empty()) {
            FileStatus const now = detail::fileStatus(temporary);
            if (now.exists && now.device == created.device && now.fileNumber == created.fileNumber)
                DeleteFileW(detail::makeNativePath(temporary).c_str());
        }
    } catch (...) {
    }
    temporary.clear();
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

namespace {

// 0 when the lock was taken, EWOULDBLOCK when another descriptor holds it, else the error.
int lockNow(int descriptor) {
    int locking = 0;
    do
        locking = ::flock(descriptor, LOCK_EX | LOCK_NB);
    while (locking != 0 && errno == EINTR);
    return locking == 0 ? 0 : errno;
}

// Whether the path still names the file open at descriptor.
bool names(std::string const& path, int descriptor) {
    struct stat atPath {};
    struct stat open {};
    return ::lstat(path.c_str(), &atPath) == 0 && ::fstat(descriptor, &open) == 0 &&
           atPath.st_dev == open.st_dev && atPath.st_ino == open.st_ino;
}

[[noreturn]] void failToCreate(int error) {
    errno = error;
    throw Exception("Could not create temporary file", detail::lastSystemError());
}

} // namespace

FileLock::Outcome FileLock::holdTemporary(std::u16string const& path, bool newFile) {
    std::string const native = detail::makeNativePath(path);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        int const opened = ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, newFile ? 0666 : 0600);
        if (opened >= 0) {
            // Another writer that took the name for a dead one's between the creation and the
            // lock removes it: this one gives way and leaves the name alone.
            int const error = lockNow(opened);
            if (error != 0 || !names(native, opened)) {
                ::close(opened);
                if (error != 0 && error != EWOULDBLOCK)
                    failToCreate(error);
                return Outcome::Busy;
            }
            temporaryDescriptor = opened;
            temporary = path;
            created = detail::fileStatus(path);
            return Outcome::Locked;
        }
        if (errno != EEXIST)
            failToCreate(errno);
        // Only a plain file that no writer holds is a dead writer's; anything else at the name
        // (a folder, a link) is the user's.
        int const found = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (found < 0) {
            if (errno == ENOENT)
                continue;
            failToCreate(errno == ELOOP ? EEXIST : errno);
        }
        struct stat status {};
        if (::fstat(found, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(found);
            failToCreate(EEXIST);
        }
        int const error = lockNow(found);
        if (error != 0) {
            ::close(found);
            if (error == EWOULDBLOCK)
                return Outcome::Busy;
            failToCreate(error);
        }
        if (names(native, found) && ::unlink(native.c_str()) != 0) {
            int const failure = errno;
            ::close(found);
            failToCreate(failure);
        }
        ::close(found);
    }
    return Outcome::Busy;
}

void FileLock::removeTemporary() noexcept {
    if (!temporary.empty() && temporaryDescriptor >= 0) {
        try {
            std::string const native = detail::makeNativePath(temporary);
            if (names(native, temporaryDescriptor))
                ::unlink(native.c_str());
        } catch (...) {
        }
    }
    temporary.clear();
}

void FileLock::release() noexcept {
    for (int* held : {&descriptor, &temporaryDescriptor}) {
        if (*held >= 0)
            ::close(*held);
        *held = -1;
    }
}

#endif

} // namespace opc
