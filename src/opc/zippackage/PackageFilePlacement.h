#pragma once
// The last phase of the commit of a package on a path, in one of two ways:
// - on the package's storage (the local disk, unless a test gives another), with the new archive
//   built beside the package: the new file takes the previous file's owner, group, permissions
//   and extended attributes, is synced, and changes places with the package in one exchange (a
//   rename over it where there is none), so that the path always names a whole package and no
//   second name of a file is ever made; the previous file, moved to the archive's name, becomes
//   the kept backup by a rename that replaces nothing, or is removed. Where the owner or an
//   attribute cannot be kept, or the file has other names, the previous file is kept and takes
//   the new contents, after a synced copy of it was made beside it as the backup, which any
//   failure puts back;
// - through another FileSystemOps, the design's copy: the previous file moves aside as a
//   backup, the new archive is copied into place.
// Then the backup is removed (or reported); when that fails, the previous package is put back.
// Every failure leaves as one opc::Exception prefixed "Could not commit changes:  ".
#include <opc/platform/FileSystemOps.h>
#include <opc/platform/Storage.h>
#include <opc/zippackage/CommitOptions.h>
#include <opc/zippackage/PreviousPackage.h>

#include <string>
#include <vector>

namespace opc::zippackage {

// Temporary files and syncs go through storage, the files themselves through fs and tempFs.
void putPackageFileInPlace(Storage& storage, FileSystemOps& fs, FileSystemOps& tempFs, std::u16string const& path,
                           std::u16string const& newArchive, CommitOptions const& options);
// The new archive is the previous package's temporary archive.
void renamePackageFileIntoPlace(Storage& fs, PreviousPackage& previous, CommitOptions const& options);

// path + extension, then with 2 ... 5 appended; never the path itself.
std::vector<std::u16string> backupNames(std::u16string const& path, std::u16string const& extension);
// Renames path to the first of its backup names that is free; the name used, or empty.
std::u16string createBackup(FileSystemOps& fs, std::u16string path, std::u16string extension);
// Same dynamic type: fs.copy; else a checked stream copy ("Could not copy file").
void copyFile(FileSystemOps& fromFs, std::u16string const& from, FileSystemOps& toFs, std::u16string const& to,
              ExistsMode mode);
bool tryGetPermissions(FileSystemOps& fs, std::u16string const& path, Perms::Perms_tag& out);
bool trySetPermissions(FileSystemOps& fs, std::u16string const& path, Perms::Perms_tag perms);
bool tryGetPermissions(Storage& fs, std::u16string const& path, Perms::Perms_tag& out);
bool trySetPermissions(Storage& fs, std::u16string const& path, Perms::Perms_tag perms);

} // namespace opc::zippackage
