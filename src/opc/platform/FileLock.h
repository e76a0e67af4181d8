#pragma once
// An exclusive advisory lock on a file of the local disk, held until destruction, by which one
// writer at a time may change a package. The lock is taken on the file itself; since a commit
// replaces the file by a rename, acquire checks after locking that the path still names the
// file it locked, and otherwise tries the file that is there now. On Windows it is a hidden
// lock file beside the package, named after the package's name as the system reads it, and for
// a file with several names a lock on a byte of the file itself past any data, so that every
// name and spelling of one file meets the same lock. Readers take no lock. Owns its descriptors
// (handles on Windows); one thread at a time.
#include <opc/platform/FileStatus.h>

#include <string>

namespace opc {

class OPCZIP_EXPORT FileLock {
public:
    enum class Outcome { Locked, Busy, Missing };

    FileLock() = default;
    ~FileLock();
    FileLock(FileLock const&) = delete;
    FileLock& operator=(FileLock const&) = delete;

    // Takes the lock without waiting. Busy: another writer holds it; Missing: no file at path.
    // Other failures throw opc::Exception "Could not lock file" with the system's error.
    Outcome acquire(std::u16string const& path);
    // Also locks the file that is about to replace the locked one by a rename, so that from the
    // rename on no other writer can lock the package until this lock is released. Works with or
    // without the lock held; "Could not lock file" on failure.
    void holdReplacement(std::u16string const& replacement);
    bool held() const noexcept;
    // The locked file, as it was when the lock was taken.
    FileStatus const& status() const noexcept { return locked; }

private:
    void release() noexcept;

    FileStatus locked;
#ifdef _WIN32
    void* nameLockFile = nullptr;
    void* lockedFile = nullptr;
    void* replacementFile = nullptr;
#else
    int descriptor = -1;
    int replacementDescriptor = -1;
#endif
};

} // namespace opc
