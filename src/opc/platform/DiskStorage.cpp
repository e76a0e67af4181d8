/*
 * Turns storage calls into work on the local disk, partly through std::filesystem and partly
 * through the helpers of opc::detail. Paths go through toFileSystemPath before std::filesystem
 * sees them, and names it yields come back through fromFileSystemPath. Its calls take an
 * error_code instead of throwing, and an error that counts as a failure then goes through fail,
 * which raises the library's Exception. Files opened by position take another way: they end in a
 * DiskFile that owns the handle, or in null without an exception.
 */
#include <opc/platform/DiskStorage.h>
#include <opc/platform/Exception.h>

#include <opc/platform/FileHandle.h>
#include <opc/platform/FileLock.h>
#include <opc/platform/NativeFile.h>

#include <boost/make_shared.hpp>

#include <filesystem>
#include <fstream>

namespace opc {
namespace {

namespace fs = std::filesystem;

// Exception carries a boost error code while std::filesystem reports a std::error_code, so the
// code is converted here.
[[noreturn]] void fail(char const* message, std::error_code const& error) {
    throw Exception(message, detail::toBoostError(error));
}

// For the cases where a call reports no error of its own although the path is missing: a remove
// that found nothing, a status of not_found, a stream that failed with errno still 0.
boost::system::error_code notFound() {
    return boost::system::errc::make_error_code(boost::system::errc::no_such_file_or_directory);
}

// A file of the local disk, through its handle.
class DiskFile : public StorageFile {
public:
    // Takes over a handle that opened has already found valid; the methods do not test it again.
    explicit DiskFile(detail::FileHandle handle) : handle(std::move(handle)) {}

    std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t size) noexcept override {
        return handle.readAt(offset, buffer, size);
    }
    bool size(std::uint64_t& result) noexcept override { return handle.size(result); }
    bool writeAt(std::uint64_t offset, void const* buffer, std::size_t size) noexcept override {
        return handle.writeAt(offset, buffer, size);
    }
    // Inside the kernel between two files of the disk; another storage's file is read through.
    std::uint64_t copyRangeFrom(StorageFile& source, std::uint64_t sourceOffset, std::uint64_t length,
                                std::uint64_t offset) noexcept override {
        // The cast yields null for a file of another storage. The 0 returned then means that
        // nothing was copied, so the caller still has the whole range to move by reading and
        // writing.
        auto* disk = dynamic_cast<DiskFile*>(&source);
        return disk == nullptr ? 0 : handle.copyRangeFrom(disk->handle, sourceOffset, length, offset);
    }
    bool close() noexcept override { return handle.close(); }

private:
    detail::FileHandle handle;
};

// Turns an invalid handle into null, so that a caller has one test to make and a DiskFile always
// starts out with an open file.
std::unique_ptr<StorageFile> opened(detail::FileHandle handle) {
    if (!handle.valid())
        return nullptr;
    return std::make_unique<DiskFile>(std::move(handle));
}

} // namespace

// The destructors of the three interfaces are defined here, out of line, so that this source file
// provides them for every implementation.
Storage::~Storage() = default;
StorageLock::~StorageLock() = default;
StorageFile::~StorageFile() = default;

DiskStorage& DiskStorage::instance() {
    // Built on the first call; the language makes that initialisation happen once even when
    // several threads arrive together.
    static DiskStorage disk;
    return disk;
}

bool DiskStorage::exists(std::u16string const& path) {
    std::error_code error;
    // A missing path is a plain false and sets no error; an error means that the system could not
    // tell. Links are followed, so a link whose target is gone counts as missing.
    bool const found = fs::exists(detail::toFileSystemPath(path), error);
    if (error)
        fail("Could not test whether file exists", error);
    return found;
}

bool DiskStorage::isFolder(std::u16string const& path) {
    std::error_code error;
    auto const status = fs::status(detail::toFileSystemPath(path), error);
    // status may set the error for a missing path too. That case is an answer, not a failure, and
    // falls through to false.
    if (error && status.type() != fs::file_type::not_found)
        fail("Could not test whether path is a folder", error);
    return status.type() == fs::file_type::directory;
}

boost::shared_ptr<std::istream> DiskStorage::createInputStream(std::u16string const& path, int mode) {
    // A stream does not say why it failed to open, so errno is the only hint. It is cleared first,
    // as a value left by an earlier call would otherwise be reported as the reason.
    errno = 0;
    auto stream = boost::make_shared<std::ifstream>(
        detail::toFileSystemPath(path), static_cast<std::ios_base::openmode>(mode) | std::ios_base::in);
    if (!stream->is_open())
        throw Exception("Could not open file for reading", errno != 0 ? detail::lastLibraryError() : notFound());
    return stream;
}

boost::shared_ptr<std::ostream> DiskStorage::createOutputStream(std::u16string const& path, int mode) {
    errno = 0;
    // The mode decides what happens to an existing file: 0 becomes plain out, which empties it,
    // while app keeps its content and writes at the end.
    auto stream = boost::make_shared<std::ofstream>(
        detail::toFileSystemPath(path), static_cast<std::ios_base::openmode>(mode) | std::ios_base::out);
    if (!stream->is_open())
        throw Exception("Could not open file for writing", errno != 0 ? detail::lastLibraryError() : notFound());
    return stream;
}

void DiskStorage::remove(std::u16string const& path) {
    std::error_code error;
    bool const removed = fs::remove(detail::toFileSystemPath(path), error);
    if (error)
        fail("Could not remove file", error);
    // std::filesystem treats removing an absent path as success and returns false; here it is an
    // exception, with the code from notFound.
    if (!removed)
        throw Exception("Could not remove file", notFound());
}

void DiskStorage::rename(std::u16string const& from, std::u16string const& to) {
    detail::renameWithoutReplacing(from, to);
}

void DiskStorage::copy(std::u16string const& from, std::u16string const& to, ExistsMode mode) {
    // Any mode other than OverwriteIfExists reaches copyFile as false.
    detail::copyFile(from, to, mode == OverwriteIfExists);
}

Perms::Perms_tag DiskStorage::getPermissions(std::u16string const& path) {
    std::error_code error;
    auto const status = fs::status(detail::toFileSystemPath(path), error);
    if (error)
        fail("Could not get permissions", error);
    // Reached when the library reports a missing path by its type alone, without an error; the
    // permissions of such a status mean nothing.
    if (status.type() == fs::file_type::not_found)
        throw Exception("Could not get permissions", notFound());
    return static_cast<Perms::Perms_tag>(static_cast<unsigned>(status.permissions()) & Perms::perms_mask);
}

void DiskStorage::setPermissions(std::u16string const& path, Perms::Perms_tag perms) {
    std::error_code error;
    // replace sets exactly the given bits: 0600 on a file with 0644 takes the read right from
    // group and others. Through a link, the target is changed.
    fs::permissions(detail::toFileSystemPath(path), static_cast<fs::perms>(perms & Perms::perms_mask),
                    fs::perm_options::replace, error);
    if (error)
        fail("Could not set permissions", error);
}

void DiskStorage::syncFile(std::u16string const& path) {
    if (!detail::FileHandle::syncPath(path, false))
        throw Exception("Could not sync file", detail::lastSystemError());
}

// Syncing a file covers its data, while its name is an entry of the folder. After a file is
// created or renamed, the folder needs its own sync for the name to last through a crash.
void DiskStorage::syncFolder(std::u16string const& path) {
    if (!detail::FileHandle::syncPath(path, true))
        throw Exception("Could not sync folder", detail::lastSystemError());
}

void DiskStorage::replace(std::u16string const& from, std::u16string const& to) {
    detail::renameReplacing(from, to);
}

void DiskStorage::overwrite(std::u16string const& from, std::u16string const& to) {
    detail::overwriteFile(from, to);
}

bool DiskStorage::exchange(std::u16string const& first, std::u16string const& second) {
    return detail::exchangeFiles(first, second);
}

void DiskStorage::copyToNew(std::u16string const& from, std::u16string const& to, bool sync) {
    detail::copyToNewFile(from, to, sync);
}

bool DiskStorage::copyAttributes(std::u16string const& from, std::u16string const& to) {
    return detail::copyExtendedAttributes(from, to);
}

void DiskStorage::link(std::u16string const& existing, std::u16string const& link) {
    detail::createHardLink(existing, link);
}

FileStatus DiskStorage::status(std::u16string const& path) { return detail::fileStatus(path); }

void DiskStorage::setOwner(std::u16string const& path, unsigned owner, unsigned group) {
    detail::setOwner(path, owner, group);
}

bool DiskStorage::mayWrite(std::u16string const& path) { return detail::mayWrite(path); }

std::unique_ptr<StorageLock> DiskStorage::createLock() { return std::make_unique<FileLock>(); }

std::vector<std::u16string> DiskStorage::listFolder(std::u16string const& folder) {
    std::vector<std::u16string> names;
    std::error_code error;
    // The error is tested before the iterator, since a failed constructor or increment sets it. An
    // error and the regular end both leave the loop, so the check below tells them apart and a
    // partial list is not returned.
    for (fs::directory_iterator entry(detail::toFileSystemPath(folder), error), end; !error && entry != end;
         entry.increment(error))
        names.push_back(detail::fromFileSystemPath(entry->path().filename()));
    if (error)
        fail("Could not list folder", error);
    return names;
}

std::unique_ptr<StorageFile> DiskStorage::openForReading(std::u16string const& path) {
    return opened(detail::FileHandle::openForReading(path));
}

std::unique_ptr<StorageFile> DiskStorage::createForWriting(std::u16string const& path) {
    return opened(detail::FileHandle::createForWriting(path));
}

std::u16string DiskStorage::temporaryFolder() { return detail::systemTemporaryFolder(); }

std::u16string DiskStorage::createUniqueFile(std::u16string const& folder, std::u16string const& prefix,
                                             std::u16string const& suffix) {
    return detail::createUniqueFile(folder, prefix, suffix);
}

bool DiskStorage::isSymbolicLink(std::u16string const& path) {
    std::error_code error;
    // A path that cannot be examined counts as no link, as the error is dropped.
    return fs::is_symlink(detail::toFileSystemPath(path), error);
}

std::u16string DiskStorage::resolveSymbolicLinks(std::u16string const& path) {
    std::error_code error;
    fs::path const native = detail::toFileSystemPath(path);
    // Only a path whose last component is a link is resolved. Any other comes back exactly as
    // given, even when a folder above it is a link, and so does one that cannot be resolved.
    if (!fs::is_symlink(native, error))
        return path;
    fs::path const target = fs::weakly_canonical(native, error);
    if (error)
        return path;
    return detail::fromFileSystemPath(target);
}

} // namespace opc
