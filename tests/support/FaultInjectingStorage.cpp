/*
 * Puts one gate, pass(), in front of another storage: it advances a shared counter and decides
 * whether the call may reach the target. Path operations go through enter(), which turns a refusal
 * into an exception. The opening of files and the noexcept operations of files and locks ask
 * pass() directly, because they report by return value or not at all. File and Lock wrap what the
 * target hands out and refer back to this storage, so their calls draw on the same counter and the
 * storage must outlive them. Arming a failure does not reset the counter; the chosen call is
 * numbered from the calls already made.
 */
#include "FaultInjectingStorage.h"

#include <opc/platform/Exception.h>

#include <cerrno>

namespace opc::test {

// Owns the target's file and asks the storage before each counted operation. A refused one never
// reaches the wrapped file, so an injected failure leaves no partial write behind.
class FaultInjectingStorage::File : public StorageFile {
public:
    File(FaultInjectingStorage& storage, std::unique_ptr<StorageFile> file) : storage(storage), file(std::move(file)) {}

    std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept override {
        // The -1 keeps an injected failure apart from a read at the end of the file, for which
        // MemoryStorage returns 0.
        return storage.pass() ? file->readAt(offset, buffer, size) : -1;
    }
    bool size(std::uint64_t& result) noexcept override { return storage.pass() && file->size(result); }
    bool writeAt(std::uint64_t offset, void const* buffer, std::size_t size) noexcept override {
        return storage.pass() && file->writeAt(offset, buffer, size);
    }
    // The bytes go through the caller, each write of them a call.
    std::uint64_t copyRangeFrom(StorageFile&, std::uint64_t, std::uint64_t, std::uint64_t) noexcept override {
        // It takes no number from the counter, so this attempt does not shift which later call
        // fails.
        return 0;
    }
    // After a refused close the wrapped file is still open; it goes when this object is destroyed.
    bool close() noexcept override { return storage.pass() && file->close(); }

private:
    FaultInjectingStorage& storage;
    std::unique_ptr<StorageFile> file;
};

// Acquiring and holding throw on an injected failure, so that it cannot be mistaken for an Outcome
// such as Busy or Missing, which comes from the target's lock alone.
class FaultInjectingStorage::Lock : public StorageLock {
public:
    Lock(FaultInjectingStorage& storage, std::unique_ptr<StorageLock> lock) : storage(storage), lock(std::move(lock)) {}

    Outcome acquire(std::u16string const& path) override {
        storage.enter();
        return lock->acquire(path);
    }
    Outcome holdTemporary(std::u16string const& path, bool newFile) override {
        storage.enter();
        return lock->holdTemporary(path, newFile);
    }
    // A removal that fails leaves the file.
    void removeTemporary() noexcept override {
        // enter() would not do here: an exception leaving a noexcept function ends the process.
        if (storage.pass())
            lock->removeTemporary();
    }
    // The two queries are not counted, so asking them does not move the failure point.
    bool held() const noexcept override { return lock->held(); }
    FileStatus const& status() const noexcept override { return lock->status(); }

private:
    FaultInjectingStorage& storage;
    std::unique_ptr<StorageLock> lock;
};

FaultInjectingStorage::FaultInjectingStorage(Storage& target) : target(target) {}

// With 5 calls counted, failCall(3) sets failing to 8: calls 6 and 7 pass, 8 fails and 9 passes
// again. It replaces an earlier failCall or stopAtCall. An argument of 0 names a call that is
// already past, so nothing fails.
void FaultInjectingStorage::failCall(std::uint64_t call) {
    std::lock_guard<std::mutex> guard(mutex);
    failing = counted + call;
    stopping = false;
}

void FaultInjectingStorage::stopAtCall(std::uint64_t call) {
    std::lock_guard<std::mutex> guard(mutex);
    failing = counted + call;
    stopping = true;
}

std::uint64_t FaultInjectingStorage::calls() const {
    std::lock_guard<std::mutex> guard(mutex);
    return counted;
}

// Counting and deciding happen under one guard, so of several threads exactly one gets the number
// that failCall chose.
bool FaultInjectingStorage::pass() noexcept {
    std::lock_guard<std::mutex> guard(mutex);
    ++counted;
    // Zero means that nothing is armed. No call has that number, since the counter is raised
    // before the comparison.
    bool const fails = failing != 0 && (counted == failing || (stopping && counted > failing));
    // For callers that get only false, -1 or nullptr, errno is the one place that names the cause.
    // A call that passes leaves it alone.
    if (fails)
        errno = EIO;
    return !fails;
}

// The throw comes before the caller forwards anything, so the target is unchanged by a call that
// fails here.
void FaultInjectingStorage::enter() {
    if (!pass())
        throw Exception("Injected failure", boost::system::errc::make_error_code(boost::system::errc::io_error));
}

bool FaultInjectingStorage::exists(std::u16string const& path) {
    enter();
    return target.exists(path);
}

bool FaultInjectingStorage::isFolder(std::u16string const& path) {
    enter();
    return target.isFolder(path);
}

boost::shared_ptr<std::istream> FaultInjectingStorage::createInputStream(std::u16string const& path, int mode) {
    // Only the opening is counted. The stream is the target's own, so reads from it, and likewise
    // writes to an output stream, neither count nor fail.
    enter();
    return target.createInputStream(path, mode);
}

boost::shared_ptr<std::ostream> FaultInjectingStorage::createOutputStream(std::u16string const& path, int mode) {
    enter();
    return target.createOutputStream(path, mode);
}

void FaultInjectingStorage::remove(std::u16string const& path) {
    enter();
    target.remove(path);
}

void FaultInjectingStorage::rename(std::u16string const& from, std::u16string const& to) {
    enter();
    target.rename(from, to);
}

void FaultInjectingStorage::copy(std::u16string const& from, std::u16string const& to, ExistsMode mode) {
    enter();
    target.copy(from, to, mode);
}

Perms::Perms_tag FaultInjectingStorage::getPermissions(std::u16string const& path) {
    enter();
    return target.getPermissions(path);
}

void FaultInjectingStorage::setPermissions(std::u16string const& path, Perms::Perms_tag perms) {
    enter();
    target.setPermissions(path, perms);
}

std::unique_ptr<StorageFile> FaultInjectingStorage::openForReading(std::u16string const& path) {
    if (!pass())
        return nullptr;
    std::unique_ptr<StorageFile> file = target.openForReading(path);
    // A file that the target could not open stays nullptr instead of being wrapped, which lets
    // File use its pointer unchecked.
    return file ? std::make_unique<File>(*this, std::move(file)) : nullptr;
}

std::unique_ptr<StorageFile> FaultInjectingStorage::createForWriting(std::u16string const& path) {
    if (!pass())
        return nullptr;
    std::unique_ptr<StorageFile> file = target.createForWriting(path);
    return file ? std::make_unique<File>(*this, std::move(file)) : nullptr;
}

std::u16string FaultInjectingStorage::temporaryFolder() {
    enter();
    return target.temporaryFolder();
}

std::u16string FaultInjectingStorage::createUniqueFile(std::u16string const& folder, std::u16string const& prefix,
                                                       std::u16string const& suffix) {
    enter();
    return target.createUniqueFile(folder, prefix, suffix);
}

void FaultInjectingStorage::syncFile(std::u16string const& path) {
    enter();
    target.syncFile(path);
}

void FaultInjectingStorage::syncFolder(std::u16string const& path) {
    enter();
    target.syncFolder(path);
}

void FaultInjectingStorage::replace(std::u16string const& from, std::u16string const& to) {
    enter();
    target.replace(from, to);
}

void FaultInjectingStorage::overwrite(std::u16string const& from, std::u16string const& to) {
    enter();
    target.overwrite(from, to);
}

bool FaultInjectingStorage::exchange(std::u16string const& first, std::u16string const& second) {
    enter();
    return target.exchange(first, second);
}

void FaultInjectingStorage::copyToNew(std::u16string const& from, std::u16string const& to, bool sync) {
    // This is one call even with sync set, so a failure falls before the copy and not between
    // copying and syncing.
    enter();
    target.copyToNew(from, to, sync);
}

bool FaultInjectingStorage::copyAttributes(std::u16string const& from, std::u16string const& to) {
    enter();
    return target.copyAttributes(from, to);
}

void FaultInjectingStorage::link(std::u16string const& existing, std::u16string const& link) {
    enter();
    target.link(existing, link);
}

FileStatus FaultInjectingStorage::status(std::u16string const& path) {
    enter();
    return target.status(path);
}

bool FaultInjectingStorage::isSymbolicLink(std::u16string const& path) {
    enter();
    return target.isSymbolicLink(path);
}

std::u16string FaultInjectingStorage::resolveSymbolicLinks(std::u16string const& path) {
    enter();
    return target.resolveSymbolicLinks(path);
}

void FaultInjectingStorage::setOwner(std::u16string const& path, unsigned owner, unsigned group) {
    enter();
    target.setOwner(path, owner, group);
}

bool FaultInjectingStorage::mayWrite(std::u16string const& path) {
    enter();
    return target.mayWrite(path);
}

std::unique_ptr<StorageLock> FaultInjectingStorage::createLock() {
    // Creating the lock is not counted; the operations on it are.
    return std::make_unique<Lock>(*this, target.createLock());
}

std::vector<std::u16string> FaultInjectingStorage::listFolder(std::u16string const& folder) {
    enter();
    return target.listFolder(folder);
}

} // namespace opc::test
