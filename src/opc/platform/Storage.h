#pragma once
// Where the library's files live: every file-system effect of the package (its source and new
// archives, temporary files, streams, sync, rename or exchange, links, locks, status and
// attributes) is one call of this interface, so that a test can put a storage in memory or one
// that fails or drops calls in its place. DiskStorage is the only implementation that touches
// the system. Implementations say which threads may call them; every failure is an
// opc::Exception carrying the system's error code.
#include <opc/platform/FileStatus.h>
#include <opc/platform/FileSystemOps.h>
#include <opc/platform/StorageFile.h>
#include <opc/platform/StorageLock.h>

#include <boost/shared_ptr.hpp>

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace opc {

class Storage {
public:
    virtual ~Storage();

    virtual bool exists(std::u16string const& path) = 0;
    virtual bool isFolder(std::u16string const& path) = 0;
    virtual boost::shared_ptr<std::istream> createInputStream(std::u16string const& path, int mode) = 0;
    virtual boost::shared_ptr<std::ostream> createOutputStream(std::u16string const& path, int mode) = 0;
    virtual void remove(std::u16string const& path) = 0;
    // Never replaces an existing file: the backup logic of the commit relies on the refusal to
    // try the next name.
    virtual void rename(std::u16string const& from, std::u16string const& to) = 0;
    virtual void copy(std::u16string const& from, std::u16string const& to, ExistsMode mode) = 0;
    virtual Perms::Perms_tag getPermissions(std::u16string const& path) = 0;
    // Applies only the bits of 07777; any other bit the caller carries along is ignored.
    virtual void setPermissions(std::u16string const& path, Perms::Perms_tag perms) = 0;

    // The file, opened for reading by position; null, with the system's error left as a
    // StorageFile leaves it, when it cannot be opened.
    virtual std::unique_ptr<StorageFile> openForReading(std::u16string const& path) = 0;
    // Creates the file, or empties an existing one, for writing by position; null as above.
    virtual std::unique_ptr<StorageFile> createForWriting(std::u16string const& path) = 0;
    // The folder for temporary files (TMPDIR; on Windows TMP or TEMP).
    virtual std::u16string temporaryFolder() = 0;
    // Creates a new file folder/prefix<unique>suffix readable and writable by its owner only.
    virtual std::u16string createUniqueFile(std::u16string const& folder, std::u16string const& prefix,
                                            std::u16string const& suffix) = 0;
    // Writes the file's data, or the folder's entries, through to the disk.
    virtual void syncFile(std::u16string const& path) = 0;
    virtual void syncFolder(std::u16string const& path) = 0;
    // Replaces the file at to, if any, in one step.
    virtual void replace(std::u16string const& from, std::u16string const& to) = 0;
    // The contents of from over the existing file at to, which keeps its owner, permissions and
    // other names.
    virtual void overwrite(std::u16string const& from, std::u16string const& to) = 0;
    // Swaps the two files in one step; false where the file system cannot.
    virtual bool exchange(std::u16string const& first, std::u16string const& second) = 0;
    // A copy of the file under a new name, which fails with file_exists when the name is taken;
    // written through to the disk when sync is set.
    virtual void copyToNew(std::u16string const& from, std::u16string const& to, bool sync) = 0;
    // Gives to every extended attribute (access lists included) of from; false when one
    // cannot be carried.
    virtual bool copyAttributes(std::u16string const& from, std::u16string const& to) = 0;
    // A second name for the file; fails when link exists.
    virtual void link(std::u16string const& existing, std::u16string const& link) = 0;
    // Through symbolic links; exists is false when nothing is at path.
    virtual FileStatus status(std::u16string const& path) = 0;
    virtual bool isSymbolicLink(std::u16string const& path) = 0;
    // The file a path names at last, through any symbolic links; the path itself when it names
    // none (or nothing yet).
    virtual std::u16string resolveSymbolicLinks(std::u16string const& path) = 0;
    virtual void setOwner(std::u16string const& path, unsigned owner, unsigned group) = 0;
    // Whether the user may open the file for writing, as the system would decide it.
    virtual bool mayWrite(std::u16string const& path) = 0;
    // A writer's lock on files of this storage, not yet taken.
    virtual std::unique_ptr<StorageLock> createLock() = 0;
    // The names in the folder, without "." and "..".
    virtual std::vector<std::u16string> listFolder(std::u16string const& folder) = 0;
};

} // namespace opc
