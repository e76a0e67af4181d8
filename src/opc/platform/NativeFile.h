#pragma once
// The few file operations that differ between operating systems, kept in one place: the
// temporary folder, exclusive creation of an owner-only file, and rename without replacing.
// Internal to the library; every failure is an opc::Exception with the system's error code.
#include <filesystem>
#include <string>
#include <system_error>

#include <boost/system/error_code.hpp>

namespace opc::detail {

std::filesystem::path toFileSystemPath(std::u16string const& path);
std::u16string fromFileSystemPath(std::filesystem::path const& path);
boost::system::error_code toBoostError(std::error_code const& code);
boost::system::error_code lastSystemError();
std::u16string systemTemporaryFolder();
// Creates a new file folder/prefix<unique>suffix readable and writable by its owner only.
std::u16string createUniqueFile(std::u16string const& folder, std::u16string const& prefix,
                                std::u16string const& suffix);
// Fails with "Could not rename file" when the destination exists.
void renameWithoutReplacing(std::u16string const& from, std::u16string const& to);

} // namespace opc::detail
