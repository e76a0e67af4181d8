#pragma once
// A storage held in memory, for tests: folders, files with their data and permission bits,
// several names per file, and writers' locks, with a model of what a power cut keeps. Each file
// has its data as last synced, each folder its names as last synced; dropUnsynced puts back
// exactly that, as a disk that loses its cache does (and forgets every lock). Paths are absolute,
// "/"-separated; "/" and the temporary folder "/tmp" exist. Thread-safe: one mutex guards it.
#include <opc/platform/Storage.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace opc::test {

class MemoryStorage : public Storage {
public:
    MemoryStorage();
    ~MemoryStorage() override;

    // Set-up and inspection, outside any fault: what they make is synced at once.
    void addFolder(std::u16string const& path);
    void putFile(std::u16string const& path, std::string const& data);
    std::optional<std::string> contents(std::u16string const& path) const;
    // Every file's path, in order.
    std::set<std::u16string> files() const;
    // The power cut: each folder's names and each file's data as they were last synced.
    void dropUnsynced();

    bool exists(std::u16string const& path) override;
    bool isFolder(std::u16string const& path) override;
    boost::shared_ptr<std::istream> createInputStream(std::u16string const& path, int mode) override;
    boost::shared_ptr<std::ostream> createOutputStream(std::u16string const& path, int mode) override;
    void remove(std::u16string const& path) override;
    void rename(std::u16string const& from, std::u16string const& to) override;
    void copy(std::u16string const& from, std::u16string const& to, ExistsMode mode) override;
    Perms::Perms_tag getPermissions(std::u16string const& path) override;
    void setPermissions(std::u16string const& path, Perms::Perms_tag perms) override;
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
    std::unique_ptr<StorageLock> createLock() override;
    std::vector<std::u16string> listFolder(std::u16string const& folder) override;

    struct Node {
        std::uint64_t id = 0;
        std::string data;
        std::string synced;
        unsigned permissions = 0644;
        std::int64_t modified = 0;
    };

private:
    class Lock;
    class File;
    class OutputBuffer;
    using NodePointer = std::shared_ptr<Node>;

    NodePointer find(std::u16string const& path) const;
    NodePointer existing(std::u16string const& path, char const* failure) const;
    // A new, empty file at path, whose folder must exist; replaces what the name held.
    NodePointer create(std::u16string const& path, unsigned permissions, char const* failure);
    void touch(Node& node);
    FileStatus statusOf(std::u16string const& path) const;

    mutable std::mutex mutex;
    std::set<std::u16string> folders;
    std::map<std::u16string, NodePointer> names;
    std::map<std::u16string, NodePointer> syncedNames;
    std::set<std::uint64_t> lockedFiles;
    std::set<std::u16string> heldTemporaries;
    std::uint64_t lastId = 0;
    std::int64_t clock = 0;
    std::uint64_t uniqueNames = 0;
};

} // namespace opc::test
