#pragma once
// The local disk with a script, both as the package's FileSystemOps and as the storage beneath
// it (an operation of both is one call): it records every call, fails a chosen call of a chosen
// operation with an opc::Exception (EIO), can stop output streams after a number of bytes, as a
// full disk would, can pretend that paths are not local, so that files are reached through
// streams only, and can let a commit rename its new archive into place. A package uses it as
// its storage through useScriptedStorage.
#include <opc/platform/LocalFileSystemOps.h>
#include <opc/platform/Storage.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace opc::zippackage {
class ZipPhysicalPackage;
} // namespace opc::zippackage

namespace opc::test {

class ScriptedFileSystemOps : public LocalFileSystemOps, public Storage {
public:
    // Fails the occurrence-th call of the operation from now on (counting from 1), e.g. "rename";
    // several failures of one operation may be scheduled.
    void failOn(std::string const& operation, int occurrence = 1);
    void limitOutputStreams(std::size_t bytes) { outputLimit = bytes; }
    // Runs the action once, when the operation is next called, before it runs.
    void beforeNext(std::string const& operation, std::function<void()> action) {
        actions[operation] = std::move(action);
    }
    void resolveLocalPaths(bool resolve) { localPaths = resolve; }
    // Lets a commit build its new archive beside the package and rename it into place, as it
    // does on the plain local disk.
    void renameIntoPlace(bool rename) { byRename = rename; }
    bool placesByRename() const { return byRename; }
    // Makes exchange report a file system that cannot exchange files, and copyAttributes one
    // that cannot carry an attribute.
    void withoutExchange() { exchanges = false; }
    void withoutAttributes() { attributes = false; }
    std::vector<std::string> const& calls() const { return history; }
    int count(std::string const& operation) const;

    std::u16string normalizePath(std::u16string const& path) override;
    bool exists(std::u16string const& path) override;
    bool isFolder(std::u16string const& path) override;
    bool getLocalPath(std::u16string const& path, std::u16string& localPath) override;
    boost::shared_ptr<std::istream> createInputStream(std::u16string const& path, int mode) override;
    boost::shared_ptr<std::ostream> createOutputStream(std::u16string const& path, int mode) override;
    void remove(std::u16string const& path) override;
    void rename(std::u16string const& from, std::u16string const& to) override;
    void copy(std::u16string const& from, std::u16string const& to, ExistsMode mode) override;
    Perms::Perms_tag getPermissions(std::u16string const& path) override;
    void setPermissions(std::u16string const& path, Perms::Perms_tag perms) override;
    void syncFile(std::u16string const& path) override;
    void syncFolder(std::u16string const& path) override;
    void replace(std::u16string const& from, std::u16string const& to) override;
    void overwrite(std::u16string const& from, std::u16string const& to) override;
    void link(std::u16string const& existing, std::u16string const& link) override;
    FileStatus status(std::u16string const& path) override;
    void setOwner(std::u16string const& path, unsigned owner, unsigned group) override;
    bool mayWrite(std::u16string const& path) override;
    // Its acquire is the operation "lock", its holdTemporary "lockTemporary".
    std::unique_ptr<StorageLock> createLock() override;
    bool exchange(std::u16string const& first, std::u16string const& second) override;
    void copyToNew(std::u16string const& from, std::u16string const& to, bool sync) override;
    bool copyAttributes(std::u16string const& from, std::u16string const& to) override;
    std::vector<std::u16string> listFolder(std::u16string const& folder) override;
    // The two fail as the disk does: null, with EIO in errno.
    std::unique_ptr<StorageFile> openForReading(std::u16string const& path) override;
    std::unique_ptr<StorageFile> createForWriting(std::u16string const& path) override;
    std::u16string temporaryFolder() override;
    std::u16string createUniqueFile(std::u16string const& folder, std::u16string const& prefix,
                                    std::u16string const& suffix) override;
    bool isSymbolicLink(std::u16string const& path) override;
    std::u16string resolveSymbolicLinks(std::u16string const& path) override;

private:
    class ScriptedLock;

    void enter(std::string const& operation);
    // As enter, for the calls that report a failure by their result.
    bool entered(std::string const& operation);

    std::vector<std::string> history;
    std::map<std::string, std::set<int>> failures;
    std::map<std::string, std::function<void()>> actions;
    std::size_t outputLimit = std::numeric_limits<std::size_t>::max();
    bool localPaths = true;
    bool byRename = false;
    bool exchanges = true;
    bool attributes = true;
};

// Puts the package's own files on fs, before the package is opened; its commit renames the new
// archive into place as fs says.
void useScriptedStorage(zippackage::ZipPhysicalPackage& package, ScriptedFileSystemOps& fs);

} // namespace opc::test
