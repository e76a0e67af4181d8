#pragma once
// A storage that passes every call on to another one, counts the calls (those of the files and
// locks it opened included) and fails a chosen one with an opc::Exception (EIO), or, as a
// process that stops there, that one and every one after it; a file's call that fails leaves
// EIO in errno instead. Together with MemoryStorage::dropUnsynced it cuts the power at any call.
// The target outlives it; thread-safe.
#include <opc/platform/Storage.h>

#include <cstdint>
#include <mutex>

namespace opc::test {

class FaultInjectingStorage : public Storage {
public:
    explicit FaultInjectingStorage(Storage& target);

    // The call-th call from now on (counting from 1) fails, once.
    void failCall(std::uint64_t call);
    // The call-th call from now on and every call after it fail.
    void stopAtCall(std::uint64_t call);
    std::uint64_t calls() const;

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

private:
    class File;
    class Lock;

    // Counts the call; false when it is to fail.
    bool pass() noexcept;
    // Counts the call and throws when it is to fail.
    void enter();

    Storage& target;
    mutable std::mutex mutex;
    std::uint64_t counted = 0;
    std::uint64_t failing = 0;
    bool stopping = false;
};

} // namespace opc::test
