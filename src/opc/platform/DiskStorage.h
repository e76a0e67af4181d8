/*
 * Declares the disk's side of the Storage interface. Failures reach the caller in two ways: the
 * path operations built on std::filesystem throw Exception with the system's code, while the two
 * calls that open a StorageFile return null. No call leaves anything behind in the object, so
 * whatever must last between calls, an open file or a lock, lives in the object handed to the
 * caller.
 */
#pragma once
// The local disk as the library's storage: the one implementation of Storage that calls the
// system. Stateless, so the one process-wide object serves any number of packages and threads;
// a test may derive from it to fail or record single calls.
#include <opc/platform/Storage.h>

namespace opc {

class DiskStorage : public Storage {
public:
    // The process-wide object.
    static DiskStorage& instance();

    bool exists(std::u16string const& path) override;
    // False for a missing path as well as for a file; a link to a folder counts as a folder.
    bool isFolder(std::u16string const& path) override;
    // The mode holds std::ios_base::openmode bits as an int; the flag for reading is added to
    // them, as the one for writing is in createOutputStream.
    boost::shared_ptr<std::istream> createInputStream(std::u16string const& path, int mode) override;
    boost::shared_ptr<std::ostream> createOutputStream(std::u16string const& path, int mode) override;
    void remove(std::u16string const& path) override;
    void rename(std::u16string const& from, std::u16string const& to) override;
    void copy(std::u16string const& from, std::u16string const& to, ExistsMode mode) override;
    Perms::Perms_tag getPermissions(std::u16string const& path) override;
    void setPermissions(std::u16string const& path, Perms::Perms_tag perms) override;
    // Null when the file cannot be opened, so the result must be tested before use.
    std::unique_ptr<StorageFile> openForReading(std::u16string const& path) override;
    std::unique_ptr<StorageFile> createForWriting(std::u16string const& path) override;
    std::u16string temporaryFolder() override;
    std::u16string createUniqueFile(std::u16string const& folder, std::u16string const& prefix,
                                    std::u16string const& suffix) override;
    void syncFile(std::u16string const& path) override;
    void syncFolder(std::u16string const& path) override;
    void replace(std::u16string const& from, std::u16string const& to) override;
    void overwrite(std::u16string const& from, std::u16string const& to) override;
    bool exchange(std::u16string const& first, std::u16string const& second) override;
    void copyToNew(std::u16string const& from, std::u16string const& to, bool sync) override;
    bool copyAttributes(std::u16string const& from, std::u16string const& to) override;
    void link(std::u16string const& existing, std::u16string const& link) override;
    FileStatus status(std::u16string const& path) override;
    bool isSymbolicLink(std::u16string const& path) override;
    std::u16string resolveSymbolicLinks(std::u16string const& path) override;
    void setOwner(std::u16string const& path, unsigned owner, unsigned group) override;
    bool mayWrite(std::u16string const& path) override;
    // The lock comes back untaken; its acquire does the locking.
    std::unique_ptr<StorageLock> createLock() override;
    // Bare names without the folder, subfolders included but not entered, in no particular order.
    std::vector<std::u16string> listFolder(std::u16string const& folder) override;
};

} // namespace opc
