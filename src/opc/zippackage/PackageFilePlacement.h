#pragma once
// The last phase of the commit of a package on a path, in one of two ways:
// - on the local disk, with the new archive built beside the package: the new file takes the
//   previous file's owner, group and permissions, is synced, and replaces the package by one
//   rename over it, so that the path always names a whole package; a kept backup is a second
//   name of the previous file (on Windows a copy of it). Where the owner cannot be kept, or the
//   file has other names, the previous file is kept and takes the new contents, after a synced
//   copy of it was made beside it as the backup;
// - elsewhere (another FileSystemOps), the design's copy: the previous file moves aside as a
//   backup, the new archive is copied into place.
// Then the backup is removed (or reported); when that fails, the previous package is put back.
// Every failure leaves as one opc::Exception prefixed "Could not commit changes:  ".
#include <opc/platform/FileSystemOps.h>
#include <opc/platform/LocalFileSystemOps.h>
#include <opc/zippackage/CommitOptions.h>
#include <opc/zippackage/PreviousPackage.h>

#include <string>
#include <vector>

namespace opc::zippackage {

void putPackageFileInPlace(FileSystemOps& fs, FileSystemOps& tempFs, std::u16string const& path,
                           std::u16string const& newArchive, CommitOptions const& options);
void renamePackageFileIntoPlace(LocalFileSystemOps& fs, PreviousPackage& previous,
                                std::u16string const& newArchive, CommitOptions const& options);

// path + extension, then with 2 ... 5 appended; never the path itself.
std::vector<std::u16string> backupNames(std::u16string const& path, std::u16string const& extension);
// Renames path to the first of its backup names that is free; the name used, or empty.
std::u16string createBackup(FileSystemOps& fs, std::u16string path, std::u16string extension);
// Same dynamic type: fs.copy; else a checked stream copy ("Could not copy file").
void copyFile(FileSystemOps& fromFs, std::u16string const& from, FileSystemOps& toFs, std::u16string const& to,
              ExistsMode mode);
bool tryGetPermissions(FileSystemOps& fs, std::u16string const& path, Perms::Perms_tag& out);
bool trySetPermissions(FileSystemOps& fs, std::u16string const& path, Perms::Perms_tag perms);

} // namespace opc::zippackage
