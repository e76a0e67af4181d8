/*
 * Keeps a file system in memory in two states: the current names and data, and those that would
 * survive a power cut. Names map paths to shared nodes, so links, open files and streams can refer
 * to one node, and a node outlives its name while something still uses it. syncFile and syncFolder
 * carry data and names over to the surviving state; dropUnsynced brings that state back. One mutex
 * guards it all: the public operations take it, while find, existing, create, touch and statusOf
 * expect it to be held, as locking it twice would deadlock. Files, streams and locks refer to the
 * storage, which must outlive them.
 */
#include "MemoryStorage.h"

#include <opc/platform/Exception.h>
#include <opc/platform/NativeFile.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace opc::test {

namespace {

using Errc = boost::system::errc::errc_t;

// Never returns, which is why callers use the result of existing() without a check.
[[noreturn]] void fail(char const* message, Errc code) {
    throw Exception(message, boost::system::errc::make_error_code(code));
}

} // namespace

// An open file: its node, read and written by position under the storage's mutex.
class MemoryStorage::File : public StorageFile {
public:
    File(MemoryStorage& storage, NodePointer node) : storage(storage), node(std::move(node)) {}

    // Reads what there is: from 10 bytes, offset 8 and size 5 give 2, and offset 10 gives 0. The
    // check against the end comes first, since the unsigned subtraction would otherwise wrap.
    std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept override {
        std::lock_guard<std::mutex> guard(storage.mutex);
        if (offset >= node->data.size())
            return 0;
        std::size_t const count = std::min<std::uint64_t>(size, node->data.size() - offset);
        std::memcpy(buffer, node->data.data() + offset, count);
        return static_cast<std::int64_t>(count);
    }
    bool size(std::uint64_t& result) noexcept override {
        std::lock_guard<std::mutex> guard(storage.mutex);
        result = node->data.size();
        return true;
    }
    // A write past the end fills the gap with zero bytes: 4 bytes at offset 10 of a 6-byte file
    // make it 14 long, with bytes 6 to 9 zero. The synced data stays as it was until syncFile.
    bool writeAt(std::uint64_t offset, void const* buffer, std::size_t size) noexcept override {
        std::lock_guard<std::mutex> guard(storage.mutex);
        try {
            if (node->data.size() < offset + size)
                node->data.resize(offset + size);
        } catch (...) {
            // Growing the string can throw, which must not leave a noexcept function; it is
            // reported as a full disk instead.
            errno = ENOSPC;
            return false;
        }
        std::memcpy(&node->data[offset], buffer, size);
        storage.touch(*node);
        return true;
    }
    std::uint64_t copyRangeFrom(StorageFile&, std::uint64_t, std::uint64_t, std::uint64_t) noexcept override {
        return 0;
    }
    // Writes are in the node already, so there is nothing to flush. Closing does not sync.
    bool close() noexcept override { return true; }

private:
    MemoryStorage& storage;
    NodePointer node;
};

// The buffer of an output stream, appending to the node.
class MemoryStorage::OutputBuffer : public std::streambuf {
public:
    OutputBuffer(MemoryStorage& storage, NodePointer node) : storage(storage), node(std::move(node)) {}

protected:
    // No put area is ever set, so bytes reach the node at once and need no flush. They go to the
    // node's current end, wherever other writers have moved it.
    std::streamsize xsputn(char const* bytes, std::streamsize count) override {
        std::lock_guard<std::mutex> guard(storage.mutex);
        node->data.append(bytes, static_cast<std::size_t>(count));
        storage.touch(*node);
        return count;
    }
    // An eof argument carries no byte to write and must be answered with something other than eof,
    // which would mean failure.
    int_type overflow(int_type byte) override {
        if (traits_type::eq_int_type(byte, traits_type::eof()))
            return traits_type::not_eof(byte);
        char const c = traits_type::to_char_type(byte);
        xsputn(&c, 1);
        return byte;
    }

private:
    MemoryStorage& storage;
    NodePointer node;
};

namespace {

// Owns its buffer, as std::ostream does not. The base is initialized before the member, so
// buffer.get() is read before the pointer is moved from.
class MemoryOutputStream : public std::ostream {
public:
    explicit MemoryOutputStream(std::unique_ptr<std::streambuf> buffer)
        : std::ostream(buffer.get()), owned(std::move(buffer)) {}

private:
    std::unique_ptr<std::streambuf> owned;
};

} // namespace

// A writer's hold: the files it locked (the package, and its temporary file, which takes the
// package's name at the commit) stay locked until it goes.
class MemoryStorage::Lock : public StorageLock {
public:
    explicit Lock(MemoryStorage& storage) : storage(storage) {}
    // Gives back only what this lock took. The temporary file itself stays unless removeTemporary
    // was called.
    ~Lock() override {
        std::lock_guard<std::mutex> guard(storage.mutex);
        for (std::uint64_t id : locked)
            storage.lockedFiles.erase(id);
        if (!temporary.empty())
            storage.heldTemporaries.erase(temporary);
    }

    // The lock is on the node's id, not on the path, so it follows the file when it is renamed or
    // exchanged. A folder counts as Missing, since only file names are searched. Asking again for
    // a file that this same lock holds gives Busy.
    Outcome acquire(std::u16string const& path) override {
        std::lock_guard<std::mutex> guard(storage.mutex);
        NodePointer const node = storage.find(path);
        if (!node)
            return Outcome::Missing;
        if (storage.lockedFiles.count(node->id) != 0)
            return Outcome::Busy;
        storage.lockedFiles.insert(node->id);
        locked.insert(node->id);
        // Taken under the same guard as the lock, so status() describes the file as it was at that
        // moment.
        found = storage.statusOf(path);
        return Outcome::Locked;
    }
    Outcome holdTemporary(std::u16string const& path, bool newFile) override {
        std::lock_guard<std::mutex> guard(storage.mutex);
        if (storage.heldTemporaries.count(path) != 0)
            return Outcome::Busy;
        // Creation comes before the bookkeeping: if it throws, no hold is left behind. A leftover
        // file at this path that no lock holds is replaced by a new node.
        NodePointer const node = storage.create(path, newFile ? 0644 : 0600, "Could not create temporary file");
        storage.heldTemporaries.insert(path);
        // If the temporary file has id 8 and replace() gives it the package's name, an acquire of
        // the package finds 8 here and gets Busy.
        storage.lockedFiles.insert(node->id);
        locked.insert(node->id);
        temporary = path;
        created = node->id;
        return Outcome::Locked;
    }
    void removeTemporary() noexcept override {
        std::lock_guard<std::mutex> guard(storage.mutex);
        NodePointer const node = storage.find(temporary);
        // After an exchange the temporary path names the former package, whose id differs from
        // created, and that file must not be removed.
        if (node && node->id == created)
            storage.names.erase(temporary);
    }
    bool held() const noexcept override { return !locked.empty(); }
    FileStatus const& status() const noexcept override { return found; }

private:
    MemoryStorage& storage;
    std::set<std::uint64_t> locked;
    FileStatus found;
    std::u16string temporary;
    std::uint64_t created = 0;
};

// The folder that temporaryFolder() names has to exist from the start, because create() refuses
// paths in unknown folders.
MemoryStorage::MemoryStorage() : folders{u"/", u"/tmp"} {}

MemoryStorage::~MemoryStorage() = default;

// Parents are neither created nor checked. Folders have no unsynced state, so they survive
// dropUnsynced.
void MemoryStorage::addFolder(std::u16string const& path) {
    std::lock_guard<std::mutex> guard(mutex);
    folders.insert(path);
}

// The file counts as fully synced, both name and data, so it is a starting point that dropUnsynced
// returns to. A file already at the path gives way to a new node with a new id.
void MemoryStorage::putFile(std::u16string const& path, std::string const& data) {
    std::lock_guard<std::mutex> guard(mutex);
    NodePointer const node = create(path, 0644, "Could not create file");
    node->data = node->synced = data;
    syncedNames[path] = node;
}

std::optional<std::string> MemoryStorage::contents(std::u16string const& path) const {
    std::lock_guard<std::mutex> guard(mutex);
    NodePointer const node = find(path);
    return node ? std::optional<std::string>(node->data) : std::nullopt;
}

std::set<std::u16string> MemoryStorage::files() const {
    std::lock_guard<std::mutex> guard(mutex);
    std::set<std::u16string> paths;
    for (auto const& [path, node] : names)
        paths.insert(path);
    return paths;
}

// Names that were never synced vanish, and names removed or renamed without a syncFolder come
// back. Data returns to the last syncFile: "ab" synced and then changed to "abcd" is "ab" again.
void MemoryStorage::dropUnsynced() {
    std::lock_guard<std::mutex> guard(mutex);
    names = syncedNames;
    for (auto const& [path, node] : names)
        node->data = node->synced;
    // Locks do not outlast a power cut, so files whose Lock objects still exist can be acquired
    // again.
    lockedFiles.clear();
    heldTemporaries.clear();
}

MemoryStorage::NodePointer MemoryStorage::find(std::u16string const& path) const {
    auto const found = names.find(path);
    return found == names.end() ? nullptr : found->second;
}

// The error tells a folder at the path from nothing at all; the caller supplies only the message.
MemoryStorage::NodePointer MemoryStorage::existing(std::u16string const& path, char const* failure) const {
    NodePointer node = find(path);
    if (!node)
        fail(failure, folders.count(path) != 0 ? boost::system::errc::is_a_directory
                                               : boost::system::errc::no_such_file_or_directory);
    return node;
}

// Does not look for a file already at the path: its name moves to the new node, while open files
// and other links keep the old one. Callers that must not replace a file check first.
MemoryStorage::NodePointer MemoryStorage::create(std::u16string const& path, unsigned permissions,
                                                 char const* failure) {
    if (folders.count(detail::folderOf(path)) == 0)
        fail(failure, boost::system::errc::no_such_file_or_directory);
    if (folders.count(path) != 0)
        fail(failure, boost::system::errc::is_a_directory);
    auto node = std::make_shared<Node>();
    // Ids only go up, so a new file is never taken for a removed one that is still locked.
    node->id = ++lastId;
    node->permissions = permissions;
    touch(*node);
    names[path] = node;
    return node;
}

// The clock is a counter, not the time, so two changes in quick succession still get different
// stamps.
void MemoryStorage::touch(Node& node) { node.modified = ++clock; }

FileStatus MemoryStorage::statusOf(std::u16string const& path) const {
    FileStatus status;
    if (folders.count(path) != 0) {
        // For a folder only these two fields are set; the rest keep their defaults.
        status.exists = status.folder = true;
        return status;
    }
    NodePointer const node = find(path);
    if (!node)
        return status;
    status.exists = true;
    status.device = 1;
    status.fileNumber = node->id;
    status.size = node->data.size();
    status.modified = node->modified;
    // Links are not stored but counted, as the names that share the node: a file with one
    // additional link() has 2.
    status.links = static_cast<std::uint64_t>(
        std::count_if(names.begin(), names.end(), [&](auto const& name) { return name.second == node; }));
    return status;
}

bool MemoryStorage::exists(std::u16string const& path) {
    std::lock_guard<std::mutex> guard(mutex);
    return folders.count(path) != 0 || find(path) != nullptr;
}

bool MemoryStorage::isFolder(std::u16string const& path) {
    std::lock_guard<std::mutex> guard(mutex);
    return folders.count(path) != 0;
}

boost::shared_ptr<std::istream> MemoryStorage::createInputStream(std::u16string const& path, int mode) {
    std::lock_guard<std::mutex> guard(mutex);
    NodePointer const node = existing(path, "Could not open file for reading");
    // The stream gets its own copy of the data, so later writes to the file do not show in it.
    return boost::make_shared<std::istringstream>(node->data, static_cast<std::ios_base::openmode>(mode));
}

boost::shared_ptr<std::ostream> MemoryStorage::createOutputStream(std::u16string const& path, int mode) {
    std::lock_guard<std::mutex> guard(mutex);
    NodePointer node = find(path);
    if (!node)
        node = create(path, 0644, "Could not open file for writing");
    else if ((mode & std::ios_base::app) == 0)
        node->data.clear();
    return boost::make_shared<MemoryOutputStream>(std::make_unique<OutputBuffer>(*this, node));
}

// Only the name goes. Open files go on working, and until syncFolder a dropUnsynced brings the
// file back.
void MemoryStorage::remove(std::u16string const& path) {
    std::lock_guard<std::mutex> guard(mutex);
    existing(path, "Could not remove file");
    names.erase(path);
}

void MemoryStorage::rename(std::u16string const& from, std::u16string const& to) {
    std::lock_guard<std::mutex> guard(mutex);
    NodePointer const node = existing(from, "Could not rename file");
    // Unlike replace(), this never displaces a file. Renaming a file to its own name fails here
    // too.
    if (find(to) || folders.count(to) != 0)
        fail("Could not rename file", boost::system::errc::file_exists);
    if (folders.count(detail::folderOf(to)) == 0)
        fail("Could not rename file", boost::system::errc::no_such_file_or_directory);
    names.erase(from);
    names[to] = node;
}

void MemoryStorage::copy(std::u16string const& from, std::u16string const& to, ExistsMode mode) {
    std::lock_guard<std::mutex> guard(mutex);
    NodePointer const source = existing(from, "Could not copy file");
    NodePointer target = find(to);
    if (target && mode == FailIfExists)
        fail("Could not copy file", boost::system::errc::file_exists);
    // Only a new target takes over the source's permissions; an existing one keeps its node and
    // its own permissions.
    if (!target)
        target = create(to, source->permissions, "Could not copy file");
    target->data = source->data;
    touch(*target);
}

Perms::Perms_tag MemoryStorage::getPermissions(std::u16string const& path) {
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<Perms::Perms_tag>(existing(path, "Could not get permissions")->permissions);
}

void MemoryStorage::setPermissions(std::u16string const& path, Perms::Perms_tag perms) {
    std::lock_guard<std::mutex> guard(mutex);
    existing(path, "Could not set permissions")->permissions = perms & Perms::perms_mask;
}

std::unique_ptr<StorageFile> MemoryStorage::openForReading(std::u16string const& path) {
    std::lock_guard<std::mutex> guard(mutex);
    NodePointer const node = find(path);
    if (!node) {
        // Opening reports through errno and nullptr, not by an exception as the path operations
        // do.
        errno = ENOENT;
        return nullptr;
    }
    return std::make_unique<File>(*this, node);
}

std::unique_ptr<StorageFile> MemoryStorage::createForWriting(std::u16string const& path) {
    std::lock_guard<std::mutex> guard(mutex);
    NodePointer node = find(path);
    if (node) {
        node->data.clear();
        touch(*node);
    } else if (folders.count(detail::folderOf(path)) == 0) {
        errno = ENOENT;
        return nullptr;
    } else {
        node = create(path, 0644, "Could not create file");
    }
    return std::make_unique<File>(*this, node);
}

std::u16string MemoryStorage::temporaryFolder() { return u"/tmp"; }

std::u16string MemoryStorage::createUniqueFile(std::u16string const& folder, std::u16string const& prefix,
                                               std::u16string const& suffix) {
    std::lock_guard<std::mutex> guard(mutex);
    std::string const number = std::to_string(++uniqueNames);
    // The first file with prefix "a" and suffix ".tmp" in /tmp is "/tmp/a1.tmp". The number is not
    // reset, so later names differ.
    std::u16string const path = folder + u"/" + prefix + std::u16string(number.begin(), number.end()) + suffix;
    create(path, 0600, "Could not create temporary file");
    return path;
}

// Makes the data durable but not the name: a new file is still lost in dropUnsynced until its
// folder is synced.
void MemoryStorage::syncFile(std::u16string const& path) {
    std::lock_guard<std::mutex> guard(mutex);
    NodePointer const node = existing(path, "Could not sync file");
    node->synced = node->data;
}

void MemoryStorage::syncFolder(std::u16string const& path) {
    std::lock_guard<std::mutex> guard(mutex);
    if (folders.count(path) == 0)
        fail("Could not sync folder", boost::system::errc::no_such_file_or_directory);
    // Old synced names of this folder go first, so that removals and renames become durable too,
    // not only additions. Files in subfolders are untouched. After a rename between folders both
    // need a sync; with only the new one synced, the file comes back under both names.
    for (auto name = syncedNames.begin(); name != syncedNames.end();)
        name = detail::folderOf(name->first) == path ? syncedNames.erase(name) : std::next(name);
    for (auto const& [name, node] : names)
        if (detail::folderOf(name) == path)
            syncedNames[name] = node;
}

void MemoryStorage::replace(std::u16string const& from, std::u16string const& to) {
    std::lock_guard<std::mutex> guard(mutex);
    NodePointer const node = existing(from, "Could not rename file");
    // Erasing before assigning keeps the file when both paths are the same; the other order would
    // lose it.
    names.erase(from);
    names[to] = node;
}

void MemoryStorage::overwrite(std::u16string const& from, std::u16string const& to) {
    std::lock_guard<std::mutex> guard(mutex);
    NodePointer const source = existing(from, "Could not copy file");
    NodePointer const target = existing(to, "Could not copy file");
    // Copies into the target's own node, so its id, permissions and links stay, whereas replace()
    // puts another node under the name.
    target->data = source->data;
    touch(*target);
}

bool MemoryStorage::exchange(std::u16string const& first, std::u16string const& second) {
    std::lock_guard<std::mutex> guard(mutex);
    // Both nodes are looked up before either name changes, so a missing file leaves everything as
    // it was.
    NodePointer const one = existing(first, "Could not exchange files");
    NodePointer const other = existing(second, "Could not exchange files");
    names[first] = other;
    names[second] = one;
    return true;
}

void MemoryStorage::copyToNew(std::u16string const& from, std::u16string const& to, bool sync) {
    std::lock_guard<std::mutex> guard(mutex);
    NodePointer const source = existing(from, "Could not copy file");
    if (find(to) || folders.count(to) != 0)
        fail("Could not copy file", boost::system::errc::file_exists);
    NodePointer const target = create(to, source->permissions, "Could not copy file");
    target->data = source->data;
    // Covers the data only; the new name still needs a syncFolder to survive.
    if (sync)
        target->synced = target->data;
}

// Reports success without changing anything, permissions included.
bool MemoryStorage::copyAttributes(std::u16string const&, std::u16string const&) { return true; }

void MemoryStorage::link(std::u16string const& existingName, std::u16string const& link) {
    std::lock_guard<std::mutex> guard(mutex);
    NodePointer const node = existing(existingName, "Could not create link");
    if (find(link) || folders.count(link) != 0)
        fail("Could not create link", boost::system::errc::file_exists);
    // Both names now share one node, so a change through either shows in both.
    names[link] = node;
}

FileStatus MemoryStorage::status(std::u16string const& path) {
    std::lock_guard<std::mutex> guard(mutex);
    return statusOf(path);
}

bool MemoryStorage::isSymbolicLink(std::u16string const&) { return false; }

std::u16string MemoryStorage::resolveSymbolicLinks(std::u16string const& path) { return path; }

void MemoryStorage::setOwner(std::u16string const& path, unsigned owner, unsigned group) {
    std::lock_guard<std::mutex> guard(mutex);
    // Called for its check alone: a missing file is reported as such before ownership is
    // considered.
    existing(path, "Could not set owner");
    // Every file belongs to user and group 0, which no one may change.
    if (owner != 0 || group != 0)
        fail("Could not set owner", boost::system::errc::operation_not_permitted);
}

bool MemoryStorage::mayWrite(std::u16string const& path) {
    std::lock_guard<std::mutex> guard(mutex);
    NodePointer const node = find(path);
    // A file that does not exist may be written. For others the owner's write bit decides, whoever
    // is asking.
    return !node || (node->permissions & Perms::owner_write) != 0;
}

std::unique_ptr<StorageLock> MemoryStorage::createLock() { return std::make_unique<Lock>(*this); }

std::vector<std::u16string> MemoryStorage::listFolder(std::u16string const& folder) {
    std::lock_guard<std::mutex> guard(mutex);
    if (folders.count(folder) == 0)
        fail("Could not list folder", boost::system::errc::no_such_file_or_directory);
    std::vector<std::u16string> result;
    // Lists files directly in the folder, by name without the path. Subfolders do not appear,
    // because names holds files only.
    for (auto const& [name, node] : names)
        if (detail::folderOf(name) == folder)
            result.push_back(detail::nameOf(name));
    return result;
}

} // namespace opc::test
