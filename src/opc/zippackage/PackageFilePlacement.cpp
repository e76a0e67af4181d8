#include <opc/zippackage/PackageFilePlacement.h>

#include <opc/platform/Exception.h>
#include <opc/platform/StreamHelper.h>
#include <opc/platform/Text.h>

#include <typeinfo>

namespace opc::zippackage {

namespace {

constexpr int backupCandidates = 5;
constexpr unsigned defaultPermissions = 0x11A4;
constexpr unsigned unreadablePermissions = 0xFFFF;
constexpr unsigned ownerReadWrite = 0x180;
constexpr unsigned readMarker = 0x1000;
constexpr unsigned writeMask = 0x8000;

boost::system::error_code permissionDenied() {
    return boost::system::errc::make_error_code(boost::system::errc::permission_denied);
}

void restoreBackup(FileSystemOps& fs, std::u16string const& target, std::u16string const& backup) {
    if (fs.exists(target))
        fs.remove(target);
    fs.rename(backup, target);
}

void putInPlace(FileSystemOps& fs, FileSystemOps& tempFs, std::u16string const& path,
                std::u16string const& newArchive, CommitOptions const& options) {
    std::u16string const target = path;
    std::u16string backup;
    auto perms = static_cast<Perms::Perms_tag>(defaultPermissions);
    bool removeIt = false;
    if (fs.exists(target)) {
        if (!tryGetPermissions(fs, target, perms))
            throw Exception("Could not get attributes or permissions of existing package", permissionDenied());
        backup = createBackup(fs, target, options.backupExtension());
        removeIt = options.removeBackup();
    }
    try {
        copyFile(tempFs, newArchive, fs, target, OverwriteIfExists);
    } catch (Exception const&) {
        // The user's package must not survive under the backup name only.
        if (!backup.empty())
            restoreBackup(fs, target, backup);
        throw;
    }
    if (removeIt && !backup.empty()) {
        try {
            fs.remove(backup);
        } catch (Exception const&) {
            fs.remove(target);
            fs.rename(backup, target);
            throw;
        }
    } else if (!backup.empty()) {
        if (auto const callback = options.backupCreatedFcn())
            callback(backup);
    }
    auto newPerms = static_cast<Perms::Perms_tag>(unreadablePermissions);
    tryGetPermissions(fs, target, newPerms);
    if (newPerms != perms && !trySetPermissions(fs, target, perms) && (newPerms & ownerReadWrite) != ownerReadWrite)
        throw Exception("Could not set attributes or permissions of new package", permissionDenied());
}

} // namespace

void putPackageFileInPlace(FileSystemOps& fs, FileSystemOps& tempFs, std::u16string const& path,
                           std::u16string const& newArchive, CommitOptions const& options) {
    try {
        putInPlace(fs, tempFs, path, newArchive, options);
    } catch (Exception const& failure) {
        throw Exception("Could not commit changes:  " + std::string(failure.what()) + " " + failure.code().message(),
                        failure.code());
    }
}

std::u16string createBackup(FileSystemOps& fs, std::u16string path, std::u16string extension) {
    for (int k = 1; k <= backupCandidates; ++k) {
        std::u16string candidate = path + extension;
        if (k >= 2)
            candidate += toString(std::to_string(k), true);
        // With an empty extension the first name is the package itself, which is no backup.
        if (candidate == path)
            continue;
        try {
            fs.rename(path, candidate);
        } catch (Exception const&) {
            continue;
        }
        return candidate;
    }
    return std::u16string();
}

void copyFile(FileSystemOps& fromFs, std::u16string const& from, FileSystemOps& toFs, std::u16string const& to,
              ExistsMode mode) {
    if (typeid(fromFs) == typeid(toFs)) {
        toFs.copy(from, to, mode);
        return;
    }
    boost::shared_ptr<std::istream> in = fromFs.createInputStream(from, std::ios_base::in | std::ios_base::binary);
    boost::shared_ptr<std::ostream> out = toFs.createOutputStream(to, std::ios_base::out | std::ios_base::binary);
    bool const complete = StreamHelper::copyStreamToStream(*in, *out);
    out.reset();
    in.reset();
    throwIf(!complete, "Could not copy file");
}

bool tryGetPermissions(FileSystemOps& fs, std::u16string const& path, Perms::Perms_tag& out) {
    try {
        out = static_cast<Perms::Perms_tag>(fs.getPermissions(path) | readMarker);
        return true;
    } catch (...) {
        return false;
    }
}

bool trySetPermissions(FileSystemOps& fs, std::u16string const& path, Perms::Perms_tag perms) {
    try {
        fs.setPermissions(path, static_cast<Perms::Perms_tag>(perms & ~writeMask));
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace opc::zippackage
