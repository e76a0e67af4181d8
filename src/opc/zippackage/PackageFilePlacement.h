#pragma once
// The last phase of the commit of a package on a path: the previous file moves aside as a
// backup, the new archive is copied into place, the backup is removed (or reported) and the
// previous permissions restored; when removing the backup or the copy fails, the previous file
// is put back. Every failure leaves as one opc::Exception prefixed "Could not commit changes:  ".
#include <opc/platform/FileSystemOps.h>
#include <opc/zippackage/CommitOptions.h>

#include <string>

namespace opc::zippackage {

void putPackageFileInPlace(FileSystemOps& fs, FileSystemOps& tempFs, std::u16string const& path,
                           std::u16string const& newArchive, CommitOptions const& options);

// Renames path to path + extension, then + "2" ... "5" after it; the name used, or empty.
std::u16string createBackup(FileSystemOps& fs, std::u16string path, std::u16string extension);
// Same dynamic type: fs.copy; else a checked stream copy ("Could not copy file").
void copyFile(FileSystemOps& fromFs, std::u16string const& from, FileSystemOps& toFs, std::u16string const& to,
              ExistsMode mode);
bool tryGetPermissions(FileSystemOps& fs, std::u16string const& path, Perms::Perms_tag& out);
bool trySetPermissions(FileSystemOps& fs, std::u16string const& path, Perms::Perms_tag perms);

} // namespace opc::zippackage
