#include <opc/platform/NativeFile.h>

#include <opc/platform/Exception.h>
#include <opc/platform/Text.h>

#include <cerrno>
#include <random>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace opc {

detail::NativePath detail::makeNativePath(std::u16string const& path) {
#ifdef _WIN32
    return std::wstring(path.begin(), path.end());
#else
    return toASCIIString(path);
#endif
}

namespace detail {

std::filesystem::path toFileSystemPath(std::u16string const& path) {
    return std::filesystem::path(makeNativePath(path));
}

std::u16string fromFileSystemPath(std::filesystem::path const& path) {
#ifdef _WIN32
    std::wstring const native = path.native();
    return std::u16string(native.begin(), native.end());
#else
    return toString(path.native(), true);
#endif
}

boost::system::error_code toBoostError(std::error_code const& code) {
    return boost::system::error_code(code.value(), boost::system::system_category());
}

boost::system::error_code lastSystemError() {
#ifdef _WIN32
    return boost::system::error_code(static_cast<int>(GetLastError()), boost::system::system_category());
#else
    return boost::system::error_code(errno, boost::system::system_category());
#endif
}

std::u16string systemTemporaryFolder() {
    std::error_code error;
    auto const folder = std::filesystem::temp_directory_path(error);
    if (error)
        throw Exception("Could not find the temporary folder", toBoostError(error));
    return fromFileSystemPath(folder);
}

std::u16string createUniqueFile(std::u16string const& folder, std::u16string const& prefix,
                                std::u16string const& suffix) {
    std::u16string stem = folder;
    if (!stem.empty() && stem.back() != u'/')
        stem += u'/';
    stem += prefix;
#ifdef _WIN32
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::u16string candidate = stem;
        for (int k = 0; k < 12; ++k)
            candidate += static_cast<char16_t>(u'a' + entropy() % 26);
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
            throw Exception("Could not create temporary file", lastSystemError());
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
    if (!MoveFileExW(makeNativePath(from).c_str(), makeNativePath(to).c_str(), MOVEFILE_COPY_ALLOWED))
        throw Exception("Could not rename file", lastSystemError());
#else
    std::string const source = makeNativePath(from);
    std::string const target = makeNativePath(to);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        throw Exception("Could not rename file", lastSystemError());
    // File systems without the no-replace flag: a hard link fails when the target exists.
    if (::link(source.c_str(), target.c_str()) != 0)
        throw Exception("Could not rename file", lastSystemError());
    if (::unlink(source.c_str()) != 0) {
        auto const error = lastSystemError();
        ::unlink(target.c_str());
        throw Exception("Could not rename file", error);
    }
#endif
}

} // namespace detail
} // namespace opc
