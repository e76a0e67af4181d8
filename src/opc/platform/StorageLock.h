#pragma once
// A writer's exclusive hold on a package file of a storage, and on the writer's temporary files
// beside it, kept until destruction, by which one writer at a time may change a package. The
// storage makes it (FileLock on the disk); its owner, the writer, uses it from one thread at a
// time.
#include <opc/platform/FileStatus.h>

#include <string>

namespace opc {

class StorageLock {
public:
    enum class Outcome { Locked, Busy, Missing };

    virtual ~StorageLock();

    // Takes the lock without waiting. Busy: another writer holds it; Missing: no file at path.
    // Other failures throw opc::Exception "Could not lock file" with the system's error.
    virtual Outcome acquire(std::u16string const& path) = 0;
    // Creates the temporary file at path exclusively, readable and writable by its owner only,
    // or with the permissions of any new file when newFile, and holds it as this writer's. A
    // file at path that no writer holds was left by one that died and is removed first. Busy:
    // another writer holds it; other failures throw "Could not create temporary file".
    virtual Outcome holdTemporary(std::u16string const& path, bool newFile) = 0;
    // Removes the temporary file where its path still names the file that holdTemporary created.
    virtual void removeTemporary() noexcept = 0;
    virtual bool held() const noexcept = 0;
    // The locked file, as it was when the lock was taken.
    virtual FileStatus const& status() const noexcept = 0;
};

} // namespace opc
