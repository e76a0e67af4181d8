#include <opc/platform/NativeFile.h>

#include <opc/platform/Exception.h>
#include <opc/platform/FileHandle.h>
#include <opc/platform/Text.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#ifdef _WIN32
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace opc {

namespace detail {

std::filesystem::path toFileSystemPath(std::u16string const& path) {
    return std::filesystem::path(makeNativePath(path));
}

std::u16string fromFileSystemPath(std::filesystem::path const& path) {
#ifdef _WIN32
    std::wstring const native = path.native();
    return std::u16string(native.begin(), native.end());
#else
    // The flag asks for UTF-8 decoding. Bytes that do not decode are escaped rather than dropped,
    // so makeNativePath can restore them.
    return toString(path.native(), true);
#endif
}

// Boost's categories are objects separate from the standard library's, so the category has to be
// mapped as well as the number: the same number can mean different errors in the two categories.
boost::system::error_code toBoostError(std::error_code const& code) {
    if (code.category() == std::generic_category())
        return boost::system::error_code(code.value(), boost::system::generic_category());
    return boost::system::error_code(code.value(), boost::system::system_category());
}

// Call it directly after the failure: a later system call, even one made to clean up, may replace
// the stored code.
boost::system::error_code lastSystemError() {
#ifdef _WIN32
    return boost::system::error_code(static_cast<int>(GetLastError()), boost::system::system_category());
#else
    return boost::system::error_code(errno, boost::system::system_category());
#endif
}

boost::system::error_code lastLibraryError() {
    return boost::system::error_code(errno, boost::system::generic_category());
}

std::u16string systemTemporaryFolder() {
    std::error_code error;
    auto const folder = std::filesystem::temp_directory_path(error);
    if (error)
        throw Exception("Could not find the temporary folder", toBoostError(error));
    return fromFileSystemPath(folder);
}

bool isSeparator(char16_t c) {
#ifdef _WIN32
    return c == u'/' || c == u'\\';
#else
    return c == u'/';
#endif
}

std::size_t rootLength(std::u16string const& path) {
#ifdef _WIN32
    // A share: two separators, the server, a separator, the share and the separator after it.
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        // For \\srv\share\dir the first pass moves from 2 over "srv" and its separator to 6, the
        // second over "share" and its separator to 12, so "dir" lies outside the root. If the path
        // ends early, the result is the whole length.
        std::size_t at = 2;
        for (int part = 0; part < 2; ++part) {
            while (at < path.size() && !isSeparator(path[at]))
                ++at;
            if (at < path.size())
                ++at;
        }
        return at;
    }
    // A drive, with the separator that makes the path absolute on it.
    if (path.size() >= 2 && path[1] == u':')
        return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
#endif
    // On Windows a single leading separator counts as well, since shares and drives have been
    // dealt with above.
    return !path.empty() && isSeparator(path[0]) ? 1 : 0;
}

namespace {

std::size_t lastSeparator(std::u16string const& path) {
    // The index runs one ahead of the position tested, so the unsigned counter stops at 0 instead
    // of wrapping round; an empty path skips the loop.
    for (std::size_t at = path.size(); at > 0; --at)
        if (isSeparator(path[at - 1]))
            return at - 1;
    return std::u16string::npos;
}

} // namespace

std::u16string folderOf(std::u16string const& path) {
    std::size_t const separator = lastSeparator(path);
#ifdef _WIN32
    // A drive's root keeps its separator ("C:\\"), a bare drive-relative name is in "C:".
    if (separator == 2 && path[1] == u':')
        return path.substr(0, 3);
    // So does the drive's root in the \\?\ form, which names the volume itself without it.
    if (separator == 6 && rootLength(path) == 7 && path[5] == u':')
        return path.substr(0, 7);
    if (separator == std::u16string::npos && path.size() >= 2 && path[1] == u':')
        return path.substr(0, 2);
#endif
    if (separator == std::u16string::npos)
        return u".";
    return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

std::u16string nameOf(std::u16string const& path) {
    std::size_t const separator = lastSeparator(path);
#ifdef _WIN32
    // "C:x" has no separator, yet the drive is no part of the name: the result is "x", matching
    // the "C:" that folderOf returns.
    if (separator == std::u16string::npos && path.size() >= 2 && path[1] == u':')
        return path.substr(2);
#endif
    return separator == std::u16string::npos ? path : path.substr(separator + 1);
}

std::u16string joinPath(std::u16string const& folder, std::u16string const& name) {
    if (folder.empty() || isSeparator(folder.back()))
        return folder + name;
#ifdef _WIN32
    // A drive's current folder ("C:") takes the name without a separator, which would make it
    // the drive's root.
    if (folder.size() == 2 && folder[1] == u':')
        return folder + name;
    char16_t const separator = folder.find(u'\\') != std::u16string::npos ? u'\\' : u'/';
#else
    char16_t const separator = u'/';
#endif
    return folder + separator + name;
}

std::u16string createUniqueFile(std::u16string const& folder, std::u16string const& prefix,
                                std::u16string const& suffix) {
    std::u16string const stem = folder.empty() ? prefix : joinPath(folder, prefix);
#ifdef _WIN32
    // Six letters and digits, as mkstemps puts in, so that the name looks the same everywhere
    // (a writer recognises the temporary archives that an interrupted commit left by it).
    static char const characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::u16string candidate = stem;
        for (int k = 0; k < 6; ++k)
            candidate += static_cast<char16_t>(characters[entropy() % (sizeof characters - 1)]);
        candidate += suffix;
        int descriptor = -1;
        std::wstring const native = makeNativePath(candidate);
        errno_t const result = _wsopen_s(&descriptor, native.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY,
                                         _SH_DENYNO, _S_IREAD | _S_IWRITE);
        if (result == 0) {
            _close(descriptor);
            return candidate;
        }
        if (result != EEXIST)
            throw Exception("Could not create temporary file",
                            boost::system::error_code(result, boost::system::generic_category()));
    }
    throw Exception("Could not create temporary file",
                    boost::system::errc::make_error_code(boost::system::errc::file_exists));
#else
    std::string pattern = makeNativePath(stem) + "XXXXXX" + makeNativePath(suffix);
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int const descriptor = mkstemps(buffer.data(), static_cast<int>(makeNativePath(suffix).size()));
    if (descriptor < 0)
        throw Exception("Could not create temporary file", lastSystemError());
    ::close(descriptor);
    return toString(std::string(buffer.data()), true);
#endif
}

void renameWithoutReplacing(std::u16string const& from, std::u16string const& to) {
#ifdef _WIN32
    // Written through: the rename is on the disk when the call returns.
    if (!MoveFileExW(makeNativePath(from).c_str(), makeNativePath(to).c_str(),
                     MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
        throw Exception("Could not rename file", lastSystemError());
#else
    std::string const source = makeNativePath(from);
    std::string const target = makeNativePath(to);
    // The kernel checks for the target and renames in one step, so a file that appears at the last
    // moment is not overwritten. Moving to another file system fails here, whereas the Windows
    // branch may copy.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return;
    // EINVAL means that the file system does not know the flag, ENOSYS that the kernel lacks the
    // call. Any other error, such as EEXIST, is final and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS)
        throw Exception("Could not rename file", lastSystemError());
    // File systems without the no-replace flag: a hard link fails when the target exists.
    if (::link(source.c_str(), target.c_str()) != 0)
        throw Exception("Could not rename file", lastSystemError());
    // Until this succeeds the file has both names. If the old one cannot be removed, the new one
    // is taken back so that a failed rename leaves the source where it was.
    if (::unlink(source.c_str()) != 0) {
        // Saved first, because the unlink that follows may overwrite errno.
        auto const error = lastSystemError();
        ::unlink(target.c_str());
        throw Exception("Could not rename file", error);
    }
#endif
}

void copyFile(std::u16string const& from, std::u16string const& to, bool replace) {
#ifdef _WIN32
    // std::filesystem's copy with overwrite_existing always fails with MinGW's library.
    if (!CopyFileW(makeNativePath(from).c_str(), makeNativePath(to).c_str(), replace ? FALSE : TRUE))
        throw Exception("Could not copy file", lastSystemError());
#else
    std::error_code error;
    auto const options = replace ? std::filesystem::copy_options::overwrite_existing
                                 : std::filesystem::copy_options::none;
    std::filesystem::copy_file(toFileSystemPath(from), toFileSystemPath(to), options, error);
    if (error)
        throw Exception("Could not copy file", toBoostError(error));
#endif
}

#ifdef _WIN32
namespace {

// The access rules given to the file itself (its DACL, and whether it takes those of its
// folder), as bytes to compare; empty where they cannot be read.
std::string accessRulesOf(std::wstring const& path) {
    PACL rules = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &rules,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return std::string();
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ACL_SIZE_INFORMATION size{};
    std::string result = "rules";
    if (GetSecurityDescriptorControl(descriptor, &control, &revision))
        result += (control & SE_DACL_PROTECTED) != 0 ? "protected" : "inherited";
    if (rules != nullptr && GetAclInformation(rules, &size, sizeof size, AclSizeInformation))
        result.append(reinterpret_cast<char const*>(rules), size.AclBytesInUse);
    LocalFree(descriptor);
    return result;
}

// Whether the file has data streams besides its contents (such as the mark of a download).
bool hasOtherStreams(std::wstring const& path) {
    WIN32_FIND_STREAM_DATA stream{};
    HANDLE const found = FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &stream, 0);
    if (found == INVALID_HANDLE_VALUE)
        return GetLastError() != ERROR_HANDLE_EOF;
    bool other = false;
    do
        other = other || std::wstring(stream.cStreamName) != L"::$DATA";
    while (!other && FindNextStreamW(found, &stream));
    FindClose(found);
    return other;
}

} // namespace
#endif

void renameReplacing(std::u16string const& from, std::u16string const& to) {
#ifdef _WIN32
    std::wstring const source = makeNativePath(from);
    std::wstring const target = makeNativePath(to);
    DWORD const attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
            throw Exception("Could not replace file", lastSystemError());
        if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
            throw Exception("Could not rename file", lastSystemError());
        return;
    }
    // The new file takes the previous one's attributes. Where it has the same access rules
    // already and the previous file carries no other streams, one rename over the previous file
    // loses nothing and leaves no moment without a file at the name; it fails while any program
    // holds the file open.
    constexpr DWORD carried =
        FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_SYSTEM;
    if ((attributes & carried) != 0 && !SetFileAttributesW(source.c_str(), attributes & carried))
        throw Exception("Could not replace file", lastSystemError());
    std::string const rules = accessRulesOf(target);
    if (!rules.empty() && rules == accessRulesOf(source) && !hasOtherStreams(target) &&
        MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return;
    // Otherwise ReplaceFileW, which carries the access rules and streams to the new file and
    // replaces a file that programs hold open while they share its deletion.
    // The previous file is moved aside to a name of its own, which is removed at the end: a
    // replacement without one may leave the package under no name at all when it fails half-way,
    // and on some systems leaves a file of its own behind. The name is found free by creating
    // the file and is freed again for the call, which need not replace a file there; it is that
    // of a temporary archive of the package, so that one left by a writer that died is cleared
    // as such.
    std::u16string const aside = createUniqueFile(folderOf(to), u"." + nameOf(to) + u".", u".tmp");
    std::wstring const previous = makeNativePath(aside);
    DeleteFileW(previous.c_str());
    if (!ReplaceFileW(target.c_str(), source.c_str(), previous.c_str(), 0, nullptr, nullptr)) {
        DWORD const error = GetLastError();
        // Where the previous file was moved aside already and the new one could not take its
        // name, it goes back.
        if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
            GetFileAttributesW(previous.c_str()) != INVALID_FILE_ATTRIBUTES &&
            !MoveFileExW(previous.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            SetLastError(error);
            throw Exception("Could not replace file (the previous file is in " + toASCIIString(aside) + ")",
                            lastSystemError());
        }
        SetLastError(error);
        throw Exception("Could not replace file", lastSystemError());
    }
    // A program that still reads the previous file keeps it until it lets go; the commit is
    // complete either way, and a name left behind is cleared as a stale temporary archive.
    DeleteFileW(previous.c_str());
#else
    if (::rename(makeNativePath(from).c_str(), makeNativePath(to).c_str()) != 0)
        throw Exception("Could not rename file", lastSystemError());
#endif
}

bool exchangeFiles(std::u16string const& first, std::u16string const& second) {
#ifdef _WIN32
    (void)first;
    (void)second;
    return false;
#else
    if (::renameat2(AT_FDCWD, makeNativePath(first).c_str(), AT_FDCWD, makeNativePath(second).c_str(),
                    RENAME_EXCHANGE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
        return false;
    throw Exception("Could not exchange files", lastSystemError());
#endif
}

void copyToNewFile(std::u16string const& from, std::u16string const& to, bool sync) {
#ifdef _WIN32
    std::wstring const target = makeNativePath(to);
    if (!CopyFileW(makeNativePath(from).c_str(), target.c_str(), TRUE)) {
        DWORD const error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            DeleteFileW(target.c_str());
        throw Exception("Could not copy file", boost::system::error_code(static_cast<int>(error),
                                                                         boost::system::system_category()));
    }
    if (sync && !FileHandle::syncPath(to, false)) {
        auto const error = lastSystemError();
        DeleteFileW(target.c_str());
        throw Exception("Could not copy file", error);
    }
#else
    FileHandle source = FileHandle::openForReading(from);
    struct stat status {};
    if (!source.valid() || ::stat(makeNativePath(from).c_str(), &status) != 0)
        throw Exception("Could not copy file", lastSystemError());
    std::string const target = makeNativePath(to);
    // Exclusive: whatever is at the name already (a file, a folder, a pipe) is not this copy's.
    int const descriptor = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw Exception("Could not copy file", lastSystemError());
    auto const failed = [&] {
        auto const error = lastSystemError();
        ::close(descriptor);
        ::unlink(target.c_str());
        throw Exception("Could not copy file", error);
    };
    std::vector<char> buffer(std::size_t(1) << 20);
    for (std::uint64_t done = 0;;) {
        std::int64_t const got = source.readAt(done, buffer.data(), buffer.size());
        if (got < 0)
            failed();
        if (got == 0)
            break;
        for (std::int64_t written = 0; written < got;) {
            ssize_t const put = ::write(descriptor, buffer.data() + written, static_cast<std::size_t>(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                failed();
            written += put;
        }
        done += static_cast<std::uint64_t>(got);
    }
    if (::fchmod(descriptor, status.st_mode & 07777) != 0 || (sync && ::fsync(descriptor) != 0))
        failed();
    if (::close(descriptor) != 0) {
        auto const error = lastSystemError();
        ::unlink(target.c_str());
        throw Exception("Could not copy file", error);
    }
#endif
}

#ifndef _WIN32
namespace {

// The names of the file's extended attributes; false when they cannot be read. A file system
// without them has none.
bool attributeNames(std::string const& path, std::vector<std::string>& names) {
    names.clear();
    // A list that fits the first buffer (nearly every file's) takes one call.
    std::vector<char> list(1024);
    for (;;) {
        ssize_t const got = ::listxattr(path.c_str(), list.data(), list.size());
        if (got < 0 && errno == ERANGE) {
            ssize_t const size = ::listxattr(path.c_str(), nullptr, 0);
            if (size < 0)
                return false;
            list.resize(static_cast<std::size_t>(size) + 1);
            continue; // read again, as the list may have grown meanwhile
        }
        if (got < 0)
            return errno == ENOTSUP;
        for (ssize_t at = 0; at < got; at += static_cast<ssize_t>(std::strlen(list.data() + at)) + 1)
            if (list[static_cast<std::size_t>(at)] != '\0')
                names.emplace_back(list.data() + at);
        return true;
    }
}

bool attributeValue(std::string const& path, std::string const& name, std::string& value) {
    for (;;) {
        ssize_t const size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        value.assign(static_cast<std::size_t>(size), '\0');
        ssize_t const got = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return false;
        value.resize(static_cast<std::size_t>(got));
        return true;
    }
}

// What a new file may inherit from its folder (a default access list) or a user may have set:
// what the previous file lacks of these goes. A security label is the system's own.
bool isCarried(std::string const& name) { return name.rfind("security.", 0) != 0; }

} // namespace
#endif

bool copyExtendedAttributes(std::u16string const& from, std::u16string const& to) {
#ifdef _WIN32
    (void)from;
    (void)to;
    return true;
#else
    std::string const source = makeNativePath(from);
    std::string const target = makeNativePath(to);
    std::vector<std::string> names;
    std::vector<std::string> present;
    if (!attributeNames(source, names) || !attributeNames(target, present))
        return false;
    for (std::string const& name : present)
        if (isCarried(name) && std::find(names.begin(), names.end(), name) == names.end() &&
            ::removexattr(target.c_str(), name.c_str()) != 0)
            return false;
    std::string value;
    std::string held;
    for (std::string const& name : names) {
        if (!attributeValue(source, name, value))
            return false;
        if (attributeValue(target, name, held) && held == value)
            continue;
        if (::setxattr(target.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
#endif
}

void createHardLink(std::u16string const& existing, std::u16string const& link) {
#ifdef _WIN32
    // Windows takes the new name first and the existing one second, the reverse of link below.
    if (!CreateHardLinkW(makeNativePath(link).c_str(), makeNativePath(existing).c_str(), nullptr))
        throw Exception("Could not create link", lastSystemError());
#else
    if (::link(makeNativePath(existing).c_str(), makeNativePath(link).c_str()) != 0)
        throw Exception("Could not create link", lastSystemError());
#endif
}

// Writes into the file that is already there instead of swapping in another one, so unlike
// renameReplacing it is not a single step: a failure midway leaves to partly written.
void overwriteFile(std::u16string const& from, std::u16string const& to) {
    FileHandle source = FileHandle::openForReading(from);
    if (!source.valid())
        throw Exception("Could not copy file", lastSystemError());
    FileHandle target = FileHandle::openForOverwriting(to);
    std::uint64_t size = 0;
    if (!target.valid() || !source.size(size))
        throw Exception("Could not copy file", lastSystemError());
    // The count returned is where the loop below takes over. If it equals size, nothing is left to
    // do; if it is 0, the loop copies the whole file in blocks of up to 1 MiB.
    std::uint64_t done = target.copyRangeFrom(source, 0, size, 0);
    std::vector<char> buffer(std::size_t(1) << 20);
    while (done < size) {
        std::int64_t const got = source.readAt(done, buffer.data(), buffer.size());
        // A read of 0 bytes before size is reached means that the source ended early. No call has
        // failed then, so no system error is set and io_error is reported in its place.
        if (got <= 0 || !target.writeAt(done, buffer.data(), static_cast<std::size_t>(got)))
            throw Exception("Could not copy file", got == 0 ? boost::system::errc::make_error_code(
                                                                  boost::system::errc::io_error)
                                                            : lastSystemError());
        done += static_cast<std::uint64_t>(got);
    }
}

FileStatus fileStatus(std::u16string const& path) {
    FileStatus result;
#ifdef _WIN32
    HANDLE const file = CreateFileW(makeNativePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD const error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return result;
        throw Exception("Could not get file status", lastSystemError());
    }
    BY_HANDLE_FILE_INFORMATION information{};
    bool const read = GetFileInformationByHandle(file, &information) != 0;
    auto const error = lastSystemError();
    CloseHandle(file);
    if (!read)
        throw Exception("Could not get file status", error);
    result.exists = true;
    result.folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    result.device = information.dwVolumeSerialNumber;
    result.fileNumber = (std::uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    result.size = (std::uint64_t(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    result.modified = static_cast<std::int64_t>((std::uint64_t(information.ftLastWriteTime.dwHighDateTime) << 32) |
                                                information.ftLastWriteTime.dwLowDateTime);
    result.links = information.nNumberOfLinks;
#else
    struct stat status {};
    if (::stat(makeNativePath(path).c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return result;
        throw Exception("Could not get file status", lastSystemError());
    }
    result = fileStatusOf(status);
#endif
    return result;
}

#ifndef _WIN32
FileStatus fileStatusOf(struct stat const& status) {
    FileStatus result;
    result.exists = true;
    result.folder = S_ISDIR(status.st_mode);
    result.device = static_cast<std::uint64_t>(status.st_dev);
    result.fileNumber = static_cast<std::uint64_t>(status.st_ino);
    result.size = static_cast<std::uint64_t>(status.st_size);
    result.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    result.links = static_cast<std::uint64_t>(status.st_nlink);
    result.owner = status.st_uid;
    result.group = status.st_gid;
    return result;
}
#endif

void setOwner(std::u16string const& path, unsigned owner, unsigned group) {
#ifdef _WIN32
    // Files on Windows carry no POSIX owner: a new file is the user's, as the previous one was.
    (void)path;
    (void)owner;
    (void)group;
#else
    // Changing the owner may clear the set-user-ID and set-group-ID bits, so permissions that
    // include them have to be set afterwards.
    if (::chown(makeNativePath(path).c_str(), owner, group) != 0)
        throw Exception("Could not set owner", lastSystemError());
#endif
}

bool mayWrite(std::u16string const& path) {
#ifdef _WIN32
    // The read-only attribute, and the file's access rules as an open for writing weighs them
    // (which changes nothing). A file that another program holds is not refused here; the
    // commit finds out.
    std::wstring const native = makeNativePath(path);
    DWORD const attributes = GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return false;
    HANDLE const file = CreateFileW(native.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // Another error, such as a sharing violation, says nothing about the user's rights and so
    // counts as writable.
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() != ERROR_ACCESS_DENIED;
    CloseHandle(file);
    return true;
#else
    // AT_EACCESS checks with the effective user and group, as a real open does; the default would
    // use the real ones. A missing file gives false.
    return ::faccessat(AT_FDCWD, makeNativePath(path).c_str(), W_OK, AT_EACCESS) == 0;
#endif
}

#ifndef _WIN32
// The caller owns the descriptor and has to close it.
int openForAnyAccess(std::u16string const& path) noexcept {
    try {
        std::string const native = makeNativePath(path);
        int const descriptor = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
        // Only a refused read is tried again for writing. A file with mode 0200, say, gives its
        // owner EACCES on the first open and a descriptor on the second.
        if (descriptor >= 0 || errno != EACCES)
            return descriptor;
        return ::open(native.c_str(), O_WRONLY | O_CLOEXEC);
    } catch (...) {
        // Building the native path can throw when memory runs out; the exception becomes an errno
        // value because it may not leave a noexcept function.
        errno = ENOMEM;
        return -1;
    }
}
#endif

} // namespace detail
} // namespace opc
