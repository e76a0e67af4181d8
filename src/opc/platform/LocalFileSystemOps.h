#pragma once
// The local disk. Stateless, so one object may serve any number of packages and threads.
// Every operation is virtual so that a test can override a single one. rename never replaces an
// existing file: the backup logic of the commit relies on the refusal to try the next name.
// Beyond the interface: what a commit that renames its new archive into place needs (syncing,
// a rename over the previous file or an exchange with it, copies, hard links, status, owner and
// extended attributes, the writer's locks, the folder's names), and whether a commit may do so (this class itself only, or a subclass that
// says so, since a subclass may reach another storage than the local disk).
#include <opc/platform/FileLock.h>
#include <opc/platform/FileStatus.h>
#include <opc/platform/FileSystemOps.h>

#include <vector>

namespace opc {

class LocalFileSystemOps : public FileSystemOps {
public:
    LocalFileSystemOps();
    ~LocalFileSystemOps() override;

    // Lexical: no "." or ".." steps and no doubled separators; a relative path stays relative.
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
    // Applies only the bits of 07777; any other bit the caller carries along is ignored.
    void setPermissions(std::u16string const& path, Perms::Perms_tag perms) override;

    // Writes the file's data, or the folder's entries, through to the disk.
    virtual void syncFile(std::u16string const& path);
    virtual void syncFolder(std::u16string const& path);
    virtual bool placesByRename() const;
    // Replaces the file at to, if any, in one step.
    virtual void replace(std::u16string const& from, std::u16string const& to);
    // The contents of from over the existing file at to, which keeps its owner, permissions and
    // other names.
    virtual void overwrite(std::u16string const& from, std::u16string const& to);
    // Swaps the two files in one step; false where the file system cannot.
    virtual bool exchange(std::u16string const& first, std::u16string const& second);
    // A copy of the file under a new name, which fails with file_exists when the name is taken;
    // written through to the disk when sync is set.
    virtual void copyToNew(std::u16string const& from, std::u16string const& to, bool sync);
    // Gives to every extended attribute (access lists included) of from; false when one
    // cannot be carried.
    virtual bool copyAttributes(std::u16string const& from, std::u16string const& to);
    // A second name for the file; fails when link exists.
    virtual void link(std::u16string const& existing, std::u16string const& link);
    virtual FileStatus status(std::u16string const& path);
    virtual void setOwner(std::u16string const& path, unsigned owner, unsigned group);
    virtual bool mayWrite(std::u16string const& path);
    virtual FileLock::Outcome lock(std::u16string const& path, FileLock& lock);
    virtual FileLock::Outcome lockTemporary(FileLock& lock, std::u16string const& path, bool newFile);
    // The names in the folder, without "." and "..".
    virtual std::vector<std::u16string> listFolder(std::u16string const& folder);
};

} // namespace opc
