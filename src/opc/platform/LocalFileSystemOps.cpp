/*
 * Passes file operations on to the storage given at construction, whose results and exceptions
 * reach the caller unchanged. Two methods answer without asking it: normalizePath works on the
 * text of the path alone, and getLocalPath hands the path back. Nothing is kept between calls
 * except the reference to the storage, so the methods need no particular order.
 */
#include <opc/platform/LocalFileSystemOps.h>

#include <opc/platform/NativeFile.h>

#include <algorithm>
#include <vector>

namespace opc {

LocalFileSystemOps::LocalFileSystemOps(Storage& storage) : storage(storage) {}
LocalFileSystemOps::~LocalFileSystemOps() = default;

std::u16string LocalFileSystemOps::normalizePath(std::u16string const& path) {
    std::size_t const rootLength = detail::rootLength(path);
    // A Windows drive without a separator ("C:") has a root but is not absolute, so leading ".."
    // steps after it are kept.
    bool const absolute = rootLength > 0 && detail::isSeparator(path[rootLength - 1]);
    // Steps are joined by the path's own separator, where it has one.
    auto const firstSeparator = std::find_if(path.begin(), path.end(), detail::isSeparator);
    char16_t const separator = firstSeparator == path.end() ? u'/' : *firstSeparator;
    std::vector<std::u16string> steps;
    std::size_t start = rootLength;
    // At start == path.size() the step is empty and dropped; start then passes the size and ends
    // the loop.
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !detail::isSeparator(path[end]))
            ++end;
        std::u16string const step = path.substr(start, end - start);
        // A ".." cancels the named step before it; with none left it stays in a relative path and
        // vanishes at an absolute root: "a/../../b" gives "../b", "/../b" gives "/b".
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
    // The root is copied as written, including its separator, so separators are added only between
    // steps.
    std::u16string result = path.substr(0, rootLength);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0)
            result += separator;
        result += steps[i];
    }
    // "a/.." leaves no steps and becomes "."; an empty path stays empty.
    if (result.empty() && !path.empty())
        result.assign(1, u'.');
    return result;
}

bool LocalFileSystemOps::exists(std::u16string const& path) { return storage.exists(path); }

bool LocalFileSystemOps::isFolder(std::u16string const& path) { return storage.isFolder(path); }

bool LocalFileSystemOps::getLocalPath(std::u16string const& path, std::u16string& localPath) {
    localPath = path;
    return true;
}

boost::shared_ptr<std::istream> LocalFileSystemOps::createInputStream(std::u16string const& path, int mode) {
    return storage.createInputStream(path, mode);
}

boost::shared_ptr<std::ostream> LocalFileSystemOps::createOutputStream(std::u16string const& path, int mode) {
    return storage.createOutputStream(path, mode);
}

void LocalFileSystemOps::remove(std::u16string const& path) { storage.remove(path); }

void LocalFileSystemOps::rename(std::u16string const& from, std::u16string const& to) { storage.rename(from, to); }

void LocalFileSystemOps::copy(std::u16string const& from, std::u16string const& to, ExistsMode mode) {
    storage.copy(from, to, mode);
}

Perms::Perms_tag LocalFileSystemOps::getPermissions(std::u16string const& path) {
    return storage.getPermissions(path);
}

void LocalFileSystemOps::setPermissions(std::u16string const& path, Perms::Perms_tag perms) {
    storage.setPermissions(path, perms);
}

} // namespace opc
