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
    return nameLockFile != nullptr;
#else
    return descriptor >= 0;
#endif
}

#ifdef _WIN32

namespace {
// A lock file that its writer has just let go of is refused until the system has deleted it,
// and a file may replace the package between our look at it and our lock: a few rounds.
constexpr int attempts = 8;
constexpr DWORD pause = 10; // milliseconds
// The byte locked in the package: far beyond the data of any file, so that the lock is never
// in the way of reading or writing it.
constexpr DWORD lockedByteHigh = 0x40000000;

bool sameFile(FileStatus const& one, FileStatus const& other) {
    return one.exists && other.exists && one.device == other.device && one.fileNumber == other.fileNumber;
}

// A path as the system completes it (GetFullPathNameW, GetLongPathNameW); the path itself
// where the call fails.
template <typename Call> std::wstring completed(std::wstring const& path, Call call) {
    DWORD const needed = call(path.c_str(), nullptr, 0);
    if (needed == 0)
        return path;
    std::wstring result(needed, L'\0');
    DWORD const length = call(path.c_str(), result.data(), needed);
    if (length == 0 || length >= needed)
        return path;
    result.resize(length);
    return result;
}

// The lock file of the package's name, beside it: the name as the system reads it (without a
// trailing dot or space, the long name for a short one; the file system ignores case), so that
// every spelling of the path meets it without looking at the package itself.
std::u16string nameLockFileName(std::u16string const& path) {
    std::wstring const full = completed(detail::makeNativePath(path), [](wchar_t const* in, wchar_t* out, DWORD size) {
        return GetFullPathNameW(in, size, out, nullptr);
    });
    std::wstring const name = completed(full, GetLongPathNameW);
    std::u16string const spelled(name.begin(), name.end());
    return detail::joinPath(detail::folderOf(path), u".opczip-name-" + detail::nameOf(spelled) + u".lock");
}

// The lock file, open without sharing: created, and deleted by the system with its handle (also
// when the process dies), or, where one is left (by a system that went down), opened and left
// as it is, since this writer did not create it. INVALID_HANDLE_VALUE with the system's error.
HANDLE openLockFile(std::u16string const& name) {
    std::wstring const native = detail::makeNativePath(name);
    for (int attempt = 1;; ++attempt) {
        HANDLE file = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
            file = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        // Deleted between the two calls, or being deleted as its writer lets go: once more.
        DWORD const error = GetLastError();
        if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_ACCESS_DENIED) || attempt == attempts)
            return INVALID_HANDLE_VALUE;
        if (error == ERROR_ACCESS_DENIED)
            Sleep(pause);
    }
}

// The file, opened for reading (or for writing where only that is allowed) with every kind of
// sharing, so that readers and a rename of it are not in the way, and its byte locked.
// INVALID_HANDLE_VALUE with the system's error.
HANDLE lockByte(std::u16string const& path) {
    std::wstring const native = detail::makeNativePath(path);
    DWORD const sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileW(native.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        file = CreateFileW(native.c_str(), GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return file;
    OVERLAPPED range{};
    range.OffsetHigh = lockedByteHigh;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        DWORD const error = GetLastError();
        CloseHandle(file);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

FileStatus identityOf(HANDLE file) {
    FileStatus result;
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(file, &information)) {
        result.exists = true;
        result.device = information.dwVolumeSerialNumber;
        result.fileNumber = (std::uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    }
    return result;
}
} // namespace

// Windows cannot replace a file by a rename while any process holds it open, so the writer's
// lock cannot be a handle on the package, as elsewhere; and where a program holds it, the
// replacement moves the previous file aside before the new one takes its name. The lock file of
// the package's name comes first, keeps other writers of any spelling of that name from looking
// at the package at all, also while its name is empty for that moment, and covers the new file
// once it has the name. A package with other names (links) is rewritten in place, never
// replaced: a lock on its byte, held by a handle, also keeps out writers that come by those.
FileLock::Outcome FileLock::acquire(std::u16string const& path) {
    release();
    HANDLE const named = openLockFile(nameLockFileName(path));
    if (named == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_SHARING_VIOLATION)
            return Outcome::Busy;
        throw Exception("Could not lock file", detail::lastSystemError());
    }
    nameLockFile = named;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        FileStatus const identity = detail::fileStatus(path);
        // No package yet: the lock of its name stays, and keeps a second creator out.
        if (!identity.exists)
            return Outcome::Missing;
        HANDLE const package = lockByte(path);
        if (package == INVALID_HANDLE_VALUE) {
            DWORD const error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                continue;
            release();
            if (error == ERROR_LOCK_VIOLATION)
                return Outcome::Busy;
            SetLastError(error);
            throw Exception("Could not lock file", detail::lastSystemError());
        }
        // The path named one file all along: at the first look, when its byte was locked, and now.
        locked = detail::fileStatus(path);
        bool const same = sameFile(identity, identityOf(package)) && sameFile(identity, locked);
        // A file with one name is reached by the name's spellings only, which its lock covers:
        // its byte is only tried (the writer that created it holds it until its commit ends),
        // and no handle stays on it, so that the commit can rename over it in one step.
        if (same && locked.links > 1) {
            lockedFile = package;
            return Outcome::Locked;
        }
        CloseHandle(package);
        if (same)
            return Outcome::Locked;
    }
    release();
    return Outcome::Busy;
}


// The temporary file is this writer's by the lock of the package's name, which no other writer
// gets past: one found at its name was left by a writer that died, unless a program holds it.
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
    for (void** held : {&lockedFile, &nameLockFile}) {
        if (*held != nullptr)
            CloseHandle(*held);
        *held = nullptr;
    }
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

// Whether the path still names the file open at descriptor; that file's status in opened.
bool names(std::string const& path, int descriptor, struct stat& opened) {
    struct stat atPath {};
    return ::lstat(path.c_str(), &atPath) == 0 && ::fstat(descriptor, &opened) == 0 &&
           atPath.st_dev == opened.st_dev && atPath.st_ino == opened.st_ino;
}

// Whether the path still names the file of that status (a file keeps its device and number).
bool names(std::string const& path, FileStatus const& file) {
    struct stat atPath {};
    return ::lstat(path.c_str(), &atPath) == 0 && static_cast<std::uint64_t>(atPath.st_dev) == file.device &&
           static_cast<std::uint64_t>(atPath.st_ino) == file.fileNumber;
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
            struct stat status {};
            if (error != 0 || !names(native, opened, status)) {
                ::close(opened);
                if (error != 0 && error != EWOULDBLOCK)
                    failToCreate(error);
                return Outcome::Busy;
            }
            temporaryDescriptor = opened;
            temporary = path;
            created = detail::fileStatusOf(status);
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
        if (names(native, found, status) && ::unlink(native.c_str()) != 0) {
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
            if (names(native, created))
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
