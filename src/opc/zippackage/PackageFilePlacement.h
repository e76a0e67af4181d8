#pragma once
// The last phase of the commit of a package on a path, in one of two ways:
// - the copy: the previous file moves aside as a backup, the new archive is copied into place
//   (and synced with its folder where the path is a local file);
// - the rename, for a new archive built beside the package on the local disk: the new file gets
//   the previous file's permissions and is synced, the previous file moves aside as a backup,
//   the new file is renamed into place and its folder synced. The package path never holds a
//   partial file.
// Then the backup is removed (or reported); when removing it or putting the new file in place
// fails, the previous file is put back. When no backup name is free, the previous file is
// first saved in the temporary folder, and copied back should the commit fail. Every failure
// leaves as one opc::Exception prefixed "Could not commit changes:  ".
#include <opc/platform/FileSystemOps.h>
#include <opc/platform/LocalFileSystemOps.h>
#include <opc/zippackage/CommitOptions.h>

#include <string>

namespace opc::zippackage {

void putPackageFileInPlace(FileSystemOps& fs, FileSystemOps& tempFs, std::u16string const& path,
                           std::u16string const& newArchive, CommitOptions const& options);
void renamePackageFileIntoPlace(LocalFileSystemOps& fs, std::u16string const& path, std::u16string const& newArchive,
                                CommitOptions const& options);

// Renames path to path + extension, then + "2" ... "5" after it; the name used, or empty.
std::u16string createBackup(FileSystemOps& fs, std::u16string path, std::u16string extension);
// Same dynamic type: fs.copy; else a checked stream copy ("Could not copy file").
void copyFile(FileSystemOps& fromFs, std::u16string const& from, FileSystemOps& toFs, std::u16string const& to,
              ExistsMode mode);
bool tryGetPermissions(FileSystemOps& fs, std::u16string const& path, Perms::Perms_tag& out);
bool trySetPermissions(FileSystemOps& fs, std::u16string const& path, Perms::Perms_tag perms);
// The folder that holds the file at path ("." for a bare name).
std::u16string folderOf(std::u16string const& path);

} // namespace opc::zippackage
