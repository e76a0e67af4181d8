#pragma once
// The package's view of a storage, the local disk unless a test gives another: the methods of
// FileSystemOps, each one call of the storage, whose paths are all local. Holds a reference to
// the storage, which outlives it; as thread-safe as the storage (the disk's is stateless, so one
// object may serve any number of packages and threads). Every operation is virtual so that a
// test can override a single one.
#include <opc/platform/DiskStorage.h>
#include <opc/platform/FileSystemOps.h>

namespace opc {

class LocalFileSystemOps : public FileSystemOps {
public:
    explicit LocalFileSystemOps(Storage& storage = DiskStorage::instance());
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
    void setPermissions(std::u16string const& path, Perms::Perms_tag perms) override;

private:
    Storage& storage;
};

} // namespace opc
