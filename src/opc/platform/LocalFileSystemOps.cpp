#include <opc/platform/LocalFileSystemOps.h>

#include <opc/platform/ThrowIf.h>
#include <opc/platform/FileHandle.h>
#include <opc/platform/NativeFile.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <fstream>
#include <typeinfo>
#include <vector>

namespace opc {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(char const* message, std::error_code const& error) {
    throw Exception(message, detail::toBoostError(error));
}

boost::system::error_code notFound() {
    return boost::system::errc::make_error_code(boost::system::errc::no_such_file_or_directory);
}

} // namespace

LocalFileSystemOps::LocalFileSystemOps() = default;
LocalFileSystemOps::~LocalFileSystemOps() = default;

std::u16string LocalFileSystemOps::normalizePath(std::u16string const& path) {
    std::size_t const rootLength = detail::rootLength(path);
    bool const absolute = rootLength > 0 && detail::isSeparator(path[rootLength - 1]);
    // Steps are joined by the path's own separator, where it has one.
    auto const firstSeparator = std::find_if(path.begin(), path.end(), detail::isSeparator);
    char16_t const separator = firstSeparator == path.end() ? u'/' : *firstSeparator;
    std::vector<std::u16string> steps;
    std::size_t start = rootLength;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !detail::isSeparator(path[end]))
            ++end;
        std::u16string const step = path.substr(start, end - start);
        if (step == u"..") {
            if (!steps.empty() && steps.back() != u"..")
                steps.pop_back();
            else if (!absolute)
                steps.push_back(step);
        } else if (!step.empty() && step != u".") {
            steps.push_back(step);
        }
        start = end + 1;
    }
    std::u16string result = path.substr(0, rootLength);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0)
            result += separator;
        result += steps[i];
    }
    if (result.empty() && !path.empty())
        result.assign(1, u'.');
    return result;
}

bool LocalFileSystemOps::exists(std::u16string const& path) {
    std::error_code error;
    bool const found = fs::exists(detail::toFileSystemPath(path), error);
    if (error)
        fail("Could not test whether file exists", error);
    return found;
}

bool LocalFileSystemOps::isFolder(std::u16string const& path) {
    std::error_code error;
    auto const status = fs::status(detail::toFileSystemPath(path), error);
    if (error && status.type() != fs::file_type::not_found)
        fail("Could not test whether path is a folder", error);
    return status.type() == fs::file_type::directory;
}

bool LocalFileSystemOps::getLocalPath(std::u16string const& path, std::u16string& localPath) {
    localPath = path;
    return true;
}

boost::shared_ptr<std::istream> LocalFileSystemOps::createInputStream(std::u16string const& path, int mode) {
    errno = 0;
    auto stream = boost::make_shared<std::ifstream>(
        detail::toFileSystemPath(path), static_cast<std::ios_base::openmode>(mode) | std::ios_base::in);
    if (!stream->is_open())
        throw Exception("Could not open file for reading", errno != 0 ? detail::lastLibraryError() : notFound());
    return stream;
}

boost::shared_ptr<std::ostream> LocalFileSystemOps::createOutputStream(std::u16string const& path, int mode) {
    errno = 0;
    auto stream = boost::make_shared<std::ofstream>(
        detail::toFileSystemPath(path), static_cast<std::ios_base::openmode>(mode) | std::ios_base::out);
    if (!stream->is_open())
        throw Exception("Could not open file for writing", errno != 0 ? detail::lastLibraryError() : notFound());
    return stream;
}

void LocalFileSystemOps::remove(std::u16string const& path) {
    std::error_code error;
    bool const removed = fs::remove(detail::toFileSystemPath(path), error);
    if (error)
        fail("Could not remove file", error);
    if (!removed)
        throw Exception("Could not remove file", notFound());
}

void LocalFileSystemOps::rename(std::u16string const& from, std::u16string const& to) {
    detail::renameWithoutReplacing(from, to);
}

void LocalFileSystemOps::copy(std::u16string const& from, std::u16string const& to, ExistsMode mode) {
    detail::copyFile(from, to, mode == OverwriteIfExists);
}

Perms::Perms_tag LocalFileSystemOps::getPermissions(std::u16string const& path) {
    std::error_code error;
    auto const status = fs::status(detail::toFileSystemPath(path), error);
    if (error)
        fail("Could not get permissions", error);
    if (status.type() == fs::file_type::not_found)
        throw Exception("Could not get permissions", notFound());
    return static_cast<Perms::Perms_tag>(static_cast<unsigned>(status.permissions()) & Perms::perms_mask);
}

void LocalFileSystemOps::setPermissions(std::u16string const& path, Perms::Perms_tag perms) {
    std::error_code error;
    fs::permissions(detail::toFileSystemPath(path), static_cast<fs::perms>(perms & Perms::perms_mask),
                    fs::perm_options::replace, error);
    if (error)
        fail("Could not set permissions", error);
}

} // namespace opc

namespace opc {

void LocalFileSystemOps::syncFile(std::u16string const& path) {
    if (!detail::FileHandle::syncPath(path, false))
        throw Exception("Could not sync file", detail::lastSystemError());
}

void LocalFileSystemOps::syncFolder(std::u16string const& path) {
    if (!detail::FileHandle::syncPath(path, true))
        throw Exception("Could not sync folder", detail::lastSystemError());
}

bool LocalFileSystemOps::placesByRename() const { return typeid(*this) == typeid(LocalFileSystemOps); }

void LocalFileSystemOps::replace(std::u16string const& from, std::u16string const& to) {
    detail::renameReplacing(from, to);
}

void LocalFileSystemOps::overwrite(std::u16string const& from, std::u16string const& to) {
    detail::overwriteFile(from, to);
}

bool LocalFileSystemOps::exchange(std::u16string const& first, std::u16string const& second) {
    return detail::exchangeFiles(first, second);
}

void LocalFileSystemOps::copyToNew(std::u16string const& from, std::u16string const& to, bool sync) {
    detail::copyToNewFile(from, to, sync);
}

bool LocalFileSystemOps::copyAttributes(std::u16string const& from, std::u16string const& to) {
    return detail::copyExtendedAttributes(from, to);
}

void LocalFileSystemOps::link(std::u16string const& existing, std::u16string const& link) {
    detail::createHardLink(existing, link);
}

FileStatus LocalFileSystemOps::status(std::u16string const& path) { return detail::fileStatus(path); }

void LocalFileSystemOps::setOwner(std::u16string const& path, unsigned owner, unsigned group) {
    detail::setOwner(path, owner, group);
}

bool LocalFileSystemOps::mayWrite(std::u16string const& path) { return detail::mayWrite(path); }

FileLock::Outcome LocalFileSystemOps::lock(std::u16string const& path, FileLock& lock) { return lock.acquire(path); }

FileLock::Outcome LocalFileSystemOps::lockTemporary(FileLock& lock, std::u16string const& path, bool newFile) {
    return lock.holdTemporary(path, newFile);
}

std::vector<std::u16string> LocalFileSystemOps::listFolder(std::u16string const& folder) {
    std::vector<std::u16string> names;
    std::error_code error;
    for (fs::directory_iterator entry(detail::toFileSystemPath(folder), error), end; !error && entry != end;
         entry.increment(error))
        names.push_back(detail::fromFileSystemPath(entry->path().filename()));
    if (error)
        fail("Could not list folder", error);
    return names;
}

} // namespace opc
