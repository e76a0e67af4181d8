#pragma once
// An exclusive advisory lock on a file of the local disk, held until destruction, by which one
// writer at a time may change a package. The lock is taken on the file itself; since a commit
// replaces the file by a rename, acquire checks after locking that the path still names the
// file it locked, and otherwise tries the file that is there now. On Windows it is a hidden
// lock file beside the package, named after the package's name as the system reads it, held
// also while there is no package yet, and for a file with several names a lock on a byte of the
// file itself past any data, so that every name and spelling of one file meets the same lock.
// It also holds the writer's temporary file, the new archive, which takes the package's name at
// the commit. Readers take no lock. Owns its descriptors (handles on Windows); one thread at a
// time.
#include <opc/platform/FileStatus.h>
#include <opc/platform/StorageLock.h>

#include <string>

namespace opc {

class FileLock : public StorageLock {
public:
    FileLock() = default;
    ~FileLock() override;
    FileLock(FileLock const&) = delete;
    FileLock& operator=(FileLock const&) = delete;

    // Takes the lock without waiting. Busy: another writer holds it; Missing: no file at path.
    // Other failures throw opc::Exception "Could not lock file" with the system's error.
    Outcome acquire(std::u16string const& path) override;
    // Creates the temporary file at path exclusively, readable and writable by its owner only,
    // or with the permissions of any new file (0666 under the umask) when newFile, and holds it
    // as this writer's: from the rename that gives it the package's name on, no other writer can
    // lock the package until this lock is released. A file at path that no writer holds was left
    // by one that died and is removed first. Busy: another writer holds it; other failures throw
    // "Could not create temporary file" with the system's error.
    Outcome holdTemporary(std::u16string const& path, bool newFile) override;
    // Removes the temporary file where its path still names the file that holdTemporary created.
    void removeTemporary() noexcept override;
    bool held() const noexcept override;
    // The locked file, as it was when the lock was taken.
    FileStatus const& status() const noexcept override { return locked; }

private:
    void release() noexcept;

    FileStatus locked;
    std::u16string temporary;
    FileStatus created;
#ifdef _WIN32
    void* nameLockFile = nullptr;
    void* lockedFile = nullptr;
#else
    int descriptor = -1;
    int temporaryDescriptor = -1;
#endif
};

} // namespace opc
