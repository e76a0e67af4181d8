#pragma once
// The package file as a writer found it at open, on the package's storage: the file that the path
// names through any symbolic links, its status then, the lock that keeps other writers out
// until the package is closed, and the writer's new archive beside it under the one name of
// this package's temporary archive. The commit checks against it that nobody replaced or
// changed the file since. Owned by the package; the storage outlives it; one thread at a time.
#include <opc/platform/FileStatus.h>
#include <opc/platform/Storage.h>

#include <memory>
#include <string>
#include <vector>

namespace opc::zippackage {

class PreviousPackage {
public:
    // Refuses a file that the user may not write and one that another writer holds; creates the
    // temporary archive, in place of one that a writer that died left, and, with spooled, the
    // spool (see spool()), else removes such a writer's spool.
    PreviousPackage(Storage& fs, std::u16string const& path, bool spooled);
    // Removes the temporary archive while it is still this writer's new archive.
    ~PreviousPackage();
    PreviousPackage(PreviousPackage const&) = delete;
    PreviousPackage& operator=(PreviousPackage const&) = delete;

    // The file to replace: the package path, or the file its symbolic link names.
    std::u16string const& target() const { return file; }
    FileStatus const& status() const { return found; }
    // Beside the file: .NAME.opczip.tmp. Only the writer holding the lock writes it.
    std::u16string const& temporaryArchive() const { return temporary; }
    // Beside it, .NAME.opczip.spool, where a ReadWrite package's parts wait for the commit; held,
    // and removed, as the temporary archive is (a dead writer's is replaced). Empty unless spooled.
    std::u16string const& spool() const { return spoolFile; }
    // Fails with "Package was changed since it was opened" when the path names another file, or
    // the file was written, or a file appeared where there was none.
    void checkUnchanged(Storage& fs) const;
    // The same check of the file that an exchange moved to the temporary archive's name.
    void checkMovedToTemporary(Storage& fs) const;
    // Removes those of the names that are only other names of the package's file (a backup
    // that an interrupted commit of an earlier version left as a hard link); its status after.
    FileStatus removeOtherNamesAmong(Storage& fs, std::vector<std::u16string> const& names) const;

private:
    void refuseUnlessWritable(Storage& fs) const;

    std::u16string file;
    FileStatus found;
    std::unique_ptr<StorageLock> lock;
    std::u16string temporary;
    std::unique_ptr<StorageLock> spoolHold;
    std::u16string spoolFile;
};

// The names of the temporary archive and of the spool of the package named name.
std::u16string temporaryArchiveName(std::u16string const& name);
std::u16string spoolName(std::u16string const& name);

} // namespace opc::zippackage
