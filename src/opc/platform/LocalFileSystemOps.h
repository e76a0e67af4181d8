#pragma once
// The local disk. Stateless, so one object may serve any number of packages and threads.
// Every operation is virtual so that a test can override a single one. rename never replaces an
// existing file: the backup logic of the commit relies on the refusal to try the next name.
// Beyond the interface: syncing a file or a folder to the disk, and whether a commit may build
// its new archive beside the package and rename it into place (this class itself only, or a
// subclass that says so, since a subclass may reach another storage than the local disk).
#include <opc/platform/FileSystemOps.h>
#include <opc/opczip_export.h>

namespace opc {

class OPCZIP_EXPORT LocalFileSystemOps : public FileSystemOps {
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
};

} // namespace opc
