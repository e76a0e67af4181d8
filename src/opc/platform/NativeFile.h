#pragma once
// The few file operations that differ between operating systems, kept in one place: the
// temporary folder, exclusive creation of an owner-only file, rename with and without
// replacing, hard links, a file's status and owner, and whether the user may write a file.
// Internal to the library; every failure is an opc::Exception with the system's error code.
#include <filesystem>
#include <string>
#include <system_error>

#include <opc/platform/FileStatus.h>

#include <boost/system/error_code.hpp>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace opc::detail {

std::filesystem::path toFileSystemPath(std::u16string const& path);
std::u16string fromFileSystemPath(std::filesystem::path const& path);
// Keeps the category: an errno value stays generic, a Windows error code stays a system one.
boost::system::error_code toBoostError(std::error_code const& code);
// The error of the last failed call of the operating system (GetLastError on Windows).
boost::system::error_code lastSystemError();
// The error of the last failed call of the C library, which sets errno on every system.
boost::system::error_code lastLibraryError();
std::u16string systemTemporaryFolder();
// Creates a new file folder/prefix<unique>suffix readable and writable by its owner only.
std::u16string createUniqueFile(std::u16string const& folder, std::u16string const& prefix,
                                std::u16string const& suffix);
// Fails with "Could not rename file" when the destination exists.
void renameWithoutReplacing(std::u16string const& from, std::u16string const& to);
// A copy of the file; "Could not copy file" on failure, also when to exists and replace is false.
void copyFile(std::u16string const& from, std::u16string const& to, bool replace);
// Replaces the destination, if any, in one step (at no moment is there no file at to). On
// Windows the new file takes the previous one's attributes, and its access rules and streams:
// where those would be lost, or a program holds the file (Windows renames over no open file),
// the previous file is moved aside first and the new one takes its name; a file that another
// program holds without sharing its deletion is not replaced ("Could not replace file"; both
// files stay as they were).
void renameReplacing(std::u16string const& from, std::u16string const& to);
// Swaps the files at the two names in one step; false where the file system cannot (and on
// Windows), "Could not exchange files" on any other failure.
bool exchangeFiles(std::u16string const& first, std::u16string const& second);
// Copies the file into a new file at to, created exclusively with the file's permission bits,
// written through when sync is set. Fails with "Could not copy file" and the error; the code is
// file_exists only when something is at to already, which is then left alone; a partial copy is
// removed.
void copyToNewFile(std::u16string const& from, std::u16string const& to, bool sync);
// Gives to every extended attribute of from (access lists included) that to lacks or holds
// otherwise; false when one cannot be set. Nothing to do on Windows.
bool copyExtendedAttributes(std::u16string const& from, std::u16string const& to);
// A second name for the file; fails with "Could not create link" when link exists.
void createHardLink(std::u16string const& existing, std::u16string const& link);
// The contents of from written over the existing file at to, which keeps its owner,
// permissions and other names; "Could not copy file" on failure.
void overwriteFile(std::u16string const& from, std::u16string const& to);
// Through symbolic links; exists is false when nothing is at path.
FileStatus fileStatus(std::u16string const& path);
void setOwner(std::u16string const& path, unsigned owner, unsigned group);
// Whether the user may open the file for writing, as the system would decide it.
bool mayWrite(std::u16string const& path);
#ifndef _WIN32
// The status that stat or fstat gave.
FileStatus fileStatusOf(struct stat const& status);
// A descriptor of the file, opened for reading, or for writing where its permissions allow
// only that: any access serves to lock or to sync a file. -1 with errno on failure.
int openForAnyAccess(std::u16string const& path) noexcept;
#endif
// A path separator: "/", and on Windows also "\\".
bool isSeparator(char16_t c);
// The length of the path's root: a leading separator; on Windows also a drive ("C:", or "C:\\"
// when the path is absolute on it) or a share ("\\\\server\\share\\"). 0 for a relative path.
std::size_t rootLength(std::u16string const& path);
// The folder that holds the file at path ("." for a bare name), and the file's own name.
std::u16string folderOf(std::u16string const& path);
std::u16string nameOf(std::u16string const& path);
// The name in the folder (as folderOf gives it): on Windows joined by the folder's own
// backslash where it has one, since a path of the \\?\ form takes no "/".
std::u16string joinPath(std::u16string const& folder, std::u16string const& name);

} // namespace opc::detail
