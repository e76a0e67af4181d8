#pragma once
// The package file as a writer found it at open, on the local disk: the file that the path
// names through any symbolic links, its status then, and the lock that keeps other writers out
// until the package is closed. The commit checks against it that nobody replaced or changed the
// file since, and takes the file's owner, group and links into account. Owned by the package;
// one thread at a time.
#include <opc/platform/FileLock.h>
#include <opc/platform/FileStatus.h>
#include <opc/platform/LocalFileSystemOps.h>

#include <string>

namespace opc::zippackage {

class PreviousPackage {
public:
    // Refuses a file that the user may not write and one that another writer holds; removes the
    // temporary archives that an interrupted commit left beside the package.
    PreviousPackage(LocalFileSystemOps& fs, std::u16string const& path);
    PreviousPackage(PreviousPackage const&) = delete;
    PreviousPackage& operator=(PreviousPackage const&) = delete;

    // The file to replace: the package path, or the file its symbolic link names.
    std::u16string const& target() const { return file; }
    FileStatus const& status() const { return found; }
    // The name of a new archive beside the package: prefix, six characters, suffix.
    std::u16string temporaryPrefix() const;
    static constexpr char16_t const* temporarySuffix = u".tmp";
    // Fails with "Package was changed since it was opened" when the path names another file, or
    // the file was written, or a file appeared where there was none.
    void checkUnchanged(LocalFileSystemOps& fs) const;
    // Extends the hold to the new archive that is about to take the package's name, so that no
    // other writer gets in between the rename and the end of this one (whose undo may still put
    // the previous package back).
    void holdReplacement(LocalFileSystemOps& fs, std::u16string const& newArchive);

private:
    void refuseUnlessWritable(LocalFileSystemOps& fs) const;
    void removeStaleTemporaries(LocalFileSystemOps& fs) const;

    std::u16string file;
    FileStatus found;
    FileLock lock;
};

// A temporary archive of the package named name, by the name alone.
bool isTemporaryArchiveOf(std::u16string const& candidate, std::u16string const& name);

} // namespace opc::zippackage
