/*
 * Wraps the real disk so that a test can steer it. An operation first passes through enter, which
 * logs its name, runs an action waiting for it and throws if this call was chosen to fail; only
 * then does the work go on to LocalFileSystemOps or DiskStorage, so a scripted failure leaves the
 * disk as it was. The switches for local paths, exchange and attributes are looked at after that
 * step, so a refused call still counts. Output streams go through a buffer of their own that
 * counts bytes. The log, the schedule and the switches are shared without a mutex, so calls must
 * not come from several threads at once.
 */
#include "ScriptedFileSystemOps.h"

#include "ZipPhysicalPackageProbe.h"

#include <opc/platform/Exception.h>
#include <opc/platform/FileLock.h>
#include <opc/platform/Text.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace opc::test {

namespace {

// A file output stream that accepts only a limited number of bytes, then fails.
class LimitedBuffer : public std::streambuf {
public:
    LimitedBuffer(std::string const& path, std::ios_base::openmode mode, std::size_t limit) : limit(limit) {
        file.open(path, mode);
    }
    bool isOpen() const { return file.is_open(); }

protected:
    // Takes what still fits and reports the shorter count, which makes the ostream above set its
    // badbit. With a limit of 10 and 8 bytes written, a write of 5 has room for 2, stores 2 and
    // returns 2; the next write has room for 0.
    std::streamsize xsputn(char const* bytes, std::streamsize count) override {
        // The inner min keeps the unsigned subtraction from wrapping below zero.
        std::size_t const room = limit - std::min(limit, written);
        auto const accepted = static_cast<std::streamsize>(std::min(room, static_cast<std::size_t>(count)));
        std::streamsize const done = file.sputn(bytes, accepted);
        // Counts what the file took, not what was offered, so a short write by the file itself
        // does not use up the limit.
        written += static_cast<std::size_t>(done);
        return done;
    }
    // This buffer sets up no put area, so single characters arrive here one by one; sending them
    // through xsputn makes them count towards the limit too. An eof argument carries no character,
    // and not_eof reports success for it.
    int_type overflow(int_type byte) override {
        if (traits_type::eq_int_type(byte, traits_type::eof()))
            return traits_type::not_eof(byte);
        char const c = traits_type::to_char_type(byte);
        return xsputn(&c, 1) == 1 ? byte : traits_type::eof();
    }
    // Flushing the stream has to reach the inner filebuf, which holds its own unwritten bytes.
    int sync() override { return file.pubsync(); }

private:
    std::filebuf file;
    std::size_t limit;
    std::size_t written = 0;
};

// Owns its buffer. The base class is constructed before the member, so it starts with no buffer
// and is given the address only in the constructor's body.
class LimitedOutputStream : public std::ostream {
public:
    LimitedOutputStream(std::string const& path, std::ios_base::openmode mode, std::size_t limit)
        : std::ostream(nullptr), buffer(path, mode, limit) {
        // Also clears the badbit that a stream constructed on a null buffer starts with, so the
        // failbit for an unopened file must be set after this line.
        rdbuf(&buffer);
        if (!buffer.isOpen())
            setstate(std::ios_base::failbit);
    }

private:
    LimitedBuffer buffer;
};

} // namespace

// Turns the relative occurrence into an absolute call number: after two calls of "rename", an
// occurrence of 1 stores 3. Scheduling the same call twice gives one failure, since the numbers
// are kept in a set.
void ScriptedFileSystemOps::failOn(std::string const& operation, int occurrence) {
    failures[operation].insert(count(operation) + occurrence);
}

// Includes calls that failed, because enter logs a call before it can throw.
int ScriptedFileSystemOps::count(std::string const& operation) const {
    return static_cast<int>(std::count(history.begin(), history.end(), operation));
}

void ScriptedFileSystemOps::enter(std::string const& operation) {
    // Must come before the failure check, which expects the count to include the present call: the
    // first call is number 1, not 0.
    history.push_back(operation);
    if (auto const action = actions.find(operation); action != actions.end()) {
        // The action is moved out and erased before it runs, so one that calls the same operation
        // again does not start itself anew, and one that registers another action does not disturb
        // the entry in use.
        std::function<void()> const run = std::move(action->second);
        actions.erase(action);
        run();
    }
    // erase returns 1 only when this call number was scheduled, and removes it at the same time.
    if (failures[operation].erase(count(operation)) != 0) {
        throw Exception("Scripted failure of " + operation,
                        boost::system::errc::make_error_code(boost::system::errc::io_error));
    }
}

std::u16string ScriptedFileSystemOps::normalizePath(std::u16string const& path) {
    enter("normalizePath");
    // The qualified name calls the base version directly; a plain virtual call would return to
    // this override without end.
    return LocalFileSystemOps::normalizePath(path);
}

bool ScriptedFileSystemOps::exists(std::u16string const& path) {
    enter("exists");
    return LocalFileSystemOps::exists(path);
}

bool ScriptedFileSystemOps::isFolder(std::u16string const& path) {
    enter("isFolder");
    return LocalFileSystemOps::isFolder(path);
}

bool ScriptedFileSystemOps::getLocalPath(std::u16string const& path, std::u16string& localPath) {
    enter("getLocalPath");
    // With local paths switched off, the result is false and localPath is left untouched.
    return localPaths && LocalFileSystemOps::getLocalPath(path, localPath);
}

boost::shared_ptr<std::istream> ScriptedFileSystemOps::createInputStream(std::u16string const& path, int mode) {
    enter("createInputStream");
    return LocalFileSystemOps::createInputStream(path, mode);
}

boost::shared_ptr<std::ostream> ScriptedFileSystemOps::createOutputStream(std::u16string const& path, int mode) {
    enter("createOutputStream");
    // Opens the file itself instead of asking the base class, so that the bytes can be counted.
    // The limit is read now: a later limitOutputStreams does not affect this stream, and each
    // stream has the whole limit to itself.
    auto stream = boost::make_shared<LimitedOutputStream>(
        toASCIIString(path), static_cast<std::ios_base::openmode>(mode) | std::ios_base::out, outputLimit);
    // A failed open shows only as the stream's failbit, so it is turned into an exception here and
    // no unusable stream is returned.
    if (!*stream)
        throw Exception("Could not open file for writing",
                        boost::system::errc::make_error_code(boost::system::errc::no_such_file_or_directory));
    return stream;
}

void ScriptedFileSystemOps::remove(std::u16string const& path) {
    enter("remove");
    LocalFileSystemOps::remove(path);
}

void ScriptedFileSystemOps::rename(std::u16string const& from, std::u16string const& to) {
    enter("rename");
    LocalFileSystemOps::rename(from, to);
}

void ScriptedFileSystemOps::copy(std::u16string const& from, std::u16string const& to, ExistsMode mode) {
    enter("copy");
    LocalFileSystemOps::copy(from, to, mode);
}

Perms::Perms_tag ScriptedFileSystemOps::getPermissions(std::u16string const& path) {
    enter("getPermissions");
    return LocalFileSystemOps::getPermissions(path);
}

void ScriptedFileSystemOps::setPermissions(std::u16string const& path, Perms::Perms_tag perms) {
    enter("setPermissions");
    LocalFileSystemOps::setPermissions(path, perms);
}

void ScriptedFileSystemOps::syncFile(std::u16string const& path) {
    enter("syncFile");
    // DiskStorage is a separate object, so calls it makes on itself are not logged or failed by
    // the script.
    DiskStorage::instance().syncFile(path);
}

void ScriptedFileSystemOps::syncFolder(std::u16string const& path) {
    enter("syncFolder");
    DiskStorage::instance().syncFolder(path);
}

void ScriptedFileSystemOps::replace(std::u16string const& from, std::u16string const& to) {
    enter("replace");
    DiskStorage::instance().replace(from, to);
}

void ScriptedFileSystemOps::overwrite(std::u16string const& from, std::u16string const& to) {
    enter("overwrite");
    DiskStorage::instance().overwrite(from, to);
}

void ScriptedFileSystemOps::link(std::u16string const& existing, std::u16string const& link) {
    enter("link");
    DiskStorage::instance().link(existing, link);
}

FileStatus ScriptedFileSystemOps::status(std::u16string const& path) {
    enter("status");
    return DiskStorage::instance().status(path);
}

void ScriptedFileSystemOps::setOwner(std::u16string const& path, unsigned owner, unsigned group) {
    enter("setOwner");
    DiskStorage::instance().setOwner(path, owner, group);
}

bool ScriptedFileSystemOps::mayWrite(std::u16string const& path) {
    enter("mayWrite");
    return DiskStorage::instance().mayWrite(path);
}

// The disk's lock, each taking of it one call of the script.
class ScriptedFileSystemOps::ScriptedLock : public StorageLock {
public:
    // Keeps a reference to the script, which must therefore outlive the lock.
    explicit ScriptedLock(ScriptedFileSystemOps& script) : script(script) {}

    Outcome acquire(std::u16string const& path) override {
        // A scripted failure leaves as an exception, not as an Outcome, and before the real lock
        // is tried.
        script.enter("lock");
        return lock.acquire(path);
    }
    Outcome holdTemporary(std::u16string const& path, bool newFile) override {
        script.enter("lockTemporary");
        return lock.holdTemporary(path, newFile);
    }
    // This and the two queries below bypass the script: they are noexcept, so an exception from
    // enter would end the program.
    void removeTemporary() noexcept override { lock.removeTemporary(); }
    bool held() const noexcept override { return lock.held(); }
    FileStatus const& status() const noexcept override { return lock.status(); }

private:
    ScriptedFileSystemOps& script;
    FileLock lock;
};

std::unique_ptr<StorageLock> ScriptedFileSystemOps::createLock() { return std::make_unique<ScriptedLock>(*this); }

bool ScriptedFileSystemOps::exchange(std::u16string const& first, std::u16string const& second) {
    enter("exchange");
    // With exchange switched off, the call is logged, returns false and moves nothing.
    return exchanges && DiskStorage::instance().exchange(first, second);
}

void ScriptedFileSystemOps::copyToNew(std::u16string const& from, std::u16string const& to, bool sync) {
    enter("copyToNew");
    DiskStorage::instance().copyToNew(from, to, sync);
}

bool ScriptedFileSystemOps::copyAttributes(std::u16string const& from, std::u16string const& to) {
    enter("copyAttributes");
    return attributes && DiskStorage::instance().copyAttributes(from, to);
}

std::vector<std::u16string> ScriptedFileSystemOps::listFolder(std::u16string const& folder) {
    enter("listFolder");
    return DiskStorage::instance().listFolder(folder);
}

// Any opc::Exception from enter becomes false here, including one thrown by a waiting action;
// exceptions of other types pass through.
bool ScriptedFileSystemOps::entered(std::string const& operation) {
    try {
        enter(operation);
        return true;
    } catch (Exception const&) {
        // Set as the last step before returning, so that nothing in between can overwrite it
        // before the caller reads it.
        errno = EIO;
        return false;
    }
}

std::unique_ptr<StorageFile> ScriptedFileSystemOps::openForReading(std::u16string const& path) {
    // The disk is not touched when the script refuses the call.
    return entered("openForReading") ? DiskStorage::instance().openForReading(path) : nullptr;
}

std::unique_ptr<StorageFile> ScriptedFileSystemOps::createForWriting(std::u16string const& path) {
    return entered("createForWriting") ? DiskStorage::instance().createForWriting(path) : nullptr;
}

std::u16string ScriptedFileSystemOps::temporaryFolder() {
    enter("temporaryFolder");
    return DiskStorage::instance().temporaryFolder();
}

std::u16string ScriptedFileSystemOps::createUniqueFile(std::u16string const& folder, std::u16string const& prefix,
                                                       std::u16string const& suffix) {
    enter("createUniqueFile");
    return DiskStorage::instance().createUniqueFile(folder, prefix, suffix);
}

bool ScriptedFileSystemOps::isSymbolicLink(std::u16string const& path) {
    enter("isSymbolicLink");
    return DiskStorage::instance().isSymbolicLink(path);
}

std::u16string ScriptedFileSystemOps::resolveSymbolicLinks(std::u16string const& path) {
    enter("resolveSymbolicLinks");
    return DiskStorage::instance().resolveSymbolicLinks(path);
}

void useScriptedStorage(zippackage::ZipPhysicalPackage& package, ScriptedFileSystemOps& fs) {
    // The rename setting is read at this moment, so renameIntoPlace must be called before this
    // function to have an effect on the package.
    zippackage::ZipPhysicalPackageProbe::useStorage(package, fs, fs.placesByRename());
}

} // namespace opc::test
