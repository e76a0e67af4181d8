#include <opc/zippackage/PackageFilePlacement.h>

#include <opc/platform/ThrowIf.h>
#include <opc/platform/NativeFile.h>
#include <opc/platform/StreamHelper.h>
#include <opc/platform/Text.h>
#include <opc/zippackage/Messages.h>

#include <memory>
#include <typeinfo>

namespace opc::zippackage {

namespace {

constexpr int backupCandidates = 5;
// Every value read from a file carries this mark above the permission bits, so that a value
// read compares unequal to one that never was (unreadablePermissions); the file system is
// given the permission bits alone.
constexpr unsigned readMarker = 0x1000;
// A bit that is never passed on to the file system, whatever the caller's value carries.
constexpr unsigned writeMask = 0x8000;
// What a new package gets where no file was before: rw-r--r--, marked as read.
constexpr unsigned defaultPermissions =
    Perms::owner_read | Perms::owner_write | Perms::group_read | Perms::others_read | readMarker;
// What stands for the permissions of a file that could not be read.
constexpr unsigned unreadablePermissions = 0xFFFF;
constexpr unsigned ownerReadWrite = Perms::owner_read | Perms::owner_write;
static_assert(defaultPermissions == 0x11A4 && ownerReadWrite == 0x180, "the values earlier versions used");

boost::system::error_code permissionDenied() {
    return boost::system::errc::make_error_code(boost::system::errc::permission_denied);
}

void restoreBackup(FileSystemOps& fs, std::u16string const& target, std::u16string const& backup) {
    if (fs.exists(target))
        fs.remove(target);
    fs.rename(backup, target);
}

// Writes a file and the folder that holds it through to the disk, where the file is local.
void syncPlaced(Storage& storage, FileSystemOps& fs, std::u16string const& target) {
    std::u16string local;
    if (!fs.getLocalPath(target, local))
        return;
    storage.syncFile(local);
    storage.syncFolder(detail::folderOf(local));
}

// The previous package, saved in the temporary folder while no backup name is free. The copy
// is removed once the commit has succeeded, and kept when putting it back failed too.
class SavedPackage {
public:
    SavedPackage(Storage& storage, FileSystemOps& fs, FileSystemOps& tempFs, std::u16string const& target, bool sync)
        : fs(fs), tempFs(tempFs), target(target) {
        std::u16string const name = detail::nameOf(target);
        copy = storage.createUniqueFile(storage.temporaryFolder(), u"opczip-previous-", u"-" + name);
        try {
            copyFile(fs, target, tempFs, copy, OverwriteIfExists);
            if (sync)
                syncPlaced(storage, tempFs, copy);
        } catch (...) {
            discard();
            throw;
        }
    }
    ~SavedPackage() {
        if (!keep)
            discard();
    }
    void putBack() {
        keep = true;
        copyFile(tempFs, copy, fs, target, OverwriteIfExists);
        keep = false;
    }

private:
    void discard() noexcept {
        try {
            tempFs.remove(copy);
        } catch (...) {
        }
    }

    FileSystemOps& fs;
    FileSystemOps& tempFs;
    std::u16string target;
    std::u16string copy;
    bool keep = false;
};

// Puts the previous package back after a failure of the steps that follow the backup.
void undo(FileSystemOps& fs, std::u16string const& target, std::u16string const& backup, SavedPackage* saved) {
    if (!backup.empty())
        restoreBackup(fs, target, backup);
    else if (saved != nullptr)
        saved->putBack();
}

// Removes the backup, or reports it; a failed removal puts the previous package back.
void finishBackup(FileSystemOps& fs, std::u16string const& target, std::u16string const& backup, bool removeIt,
                  CommitOptions const& options) {
    if (backup.empty())
        return;
    if (removeIt) {
        try {
            fs.remove(backup);
        } catch (Exception const&) {
            restoreBackup(fs, target, backup);
            throw;
        }
    } else if (auto const callback = options.backupCreatedFcn()) {
        callback(backup);
    }
}

// Gives the file the permissions; when they cannot be set, a file that its owner can read and
// write is accepted as it is, and so is one whose permissions cannot be read.
// Files is a FileSystemOps, or the Storage beneath the package, which have these calls alike.
template <typename Files> void applyPermissions(Files& fs, std::u16string const& file, Perms::Perms_tag perms) {
    auto newPerms = static_cast<Perms::Perms_tag>(unreadablePermissions);
    tryGetPermissions(fs, file, newPerms);
    if (newPerms != perms && !trySetPermissions(fs, file, perms) && (newPerms & ownerReadWrite) != ownerReadWrite)
        throw Exception(messages::cannotSetNewPermissions, permissionDenied());
}

template <typename Files> Perms::Perms_tag previousPermissions(Files& fs, std::u16string const& target) {
    auto perms = static_cast<Perms::Perms_tag>(defaultPermissions);
    if (fs.exists(target) && !tryGetPermissions(fs, target, perms))
        throw Exception(messages::cannotGetExistingPermissions, permissionDenied());
    return perms;
}

void putInPlace(Storage& storage, FileSystemOps& fs, FileSystemOps& tempFs, std::u16string const& path,
                std::u16string const& newArchive, CommitOptions const& options) {
    std::u16string const target = path;
    std::u16string backup;
    std::unique_ptr<SavedPackage> saved;
    bool const existed = fs.exists(target);
    Perms::Perms_tag const perms = previousPermissions(fs, target);
    if (existed) {
        backup = createBackup(fs, target, options.backupExtension());
        if (backup.empty())
            saved = std::make_unique<SavedPackage>(storage, fs, tempFs, target, options.syncToDisk());
    }
    try {
        copyFile(tempFs, newArchive, fs, target, OverwriteIfExists);
        if (options.syncToDisk())
            syncPlaced(storage, fs, target);
    } catch (Exception const&) {
        // The user's package must not survive under the backup name only.
        undo(fs, target, backup, saved.get());
        throw;
    }
    finishBackup(fs, target, backup, existed && options.removeBackup(), options);
    applyPermissions(fs, target, perms);
}

[[noreturn]] void noFreeBackupName() {
    throw Exception(messages::noFreeBackupName, boost::system::errc::make_error_code(boost::system::errc::file_exists));
}

bool isTaken(Exception const& failure) { return failure.code() == boost::system::errc::file_exists; }

// The file moved to the first of the names that is free, by a rename that replaces nothing;
// empty when every name is taken. Other failures propagate.
std::u16string renameToFreeName(Storage& fs, std::u16string const& from,
                                std::vector<std::u16string> const& names) {
    for (std::u16string const& name : names) {
        try {
            fs.rename(from, name);
            return name;
        } catch (Exception const& failure) {
            if (!isTaken(failure))
                throw;
        }
    }
    return std::u16string();
}

// A copy of the file under the first of the names that is free; empty when every name is taken.
// A copy that fails otherwise (a full disk) fails the commit, with nothing of it left.
std::u16string copyToFreeName(Storage& fs, std::u16string const& from,
                              std::vector<std::u16string> const& names, bool sync) {
    for (std::u16string const& name : names) {
        try {
            fs.copyToNew(from, name, sync);
            return name;
        } catch (Exception const& failure) {
            if (!isTaken(failure))
                throw;
        }
    }
    return std::u16string();
}

void removeQuietly(Storage& fs, std::u16string const& path) noexcept {
    try {
        fs.remove(path);
    } catch (...) {
    }
}

// The new file as the previous one was: owner and group first, since a change of owner may
// clear the set-user and set-group bits, then the permissions, then the extended attributes and
// access lists (which set the group bits to their mask, as they were). False when something
// cannot be given: a user may not give a file away, a file system may refuse an attribute.
bool takeWhatTheFileCarries(Storage& fs, std::u16string const& newArchive, std::u16string const& target,
                            FileStatus const& previous) {
    auto perms = static_cast<Perms::Perms_tag>(defaultPermissions);
    if (previous.exists && !tryGetPermissions(fs, target, perms))
        throw Exception(messages::cannotGetExistingPermissions, permissionDenied());
    FileStatus const created = fs.status(newArchive);
    if (created.owner != previous.owner || created.group != previous.group) {
        try {
            fs.setOwner(newArchive, previous.owner, previous.group);
        } catch (Exception const&) {
            return false;
        }
    }
    // The new archive was created readable by its owner only, so the permissions are set without
    // asking for them first; they are read only when they cannot be set, to accept a file that
    // its owner can read and write.
    if (!trySetPermissions(fs, newArchive, perms)) {
        auto newPerms = static_cast<Perms::Perms_tag>(unreadablePermissions);
        tryGetPermissions(fs, newArchive, newPerms);
        if (newPerms != perms && (newPerms & ownerReadWrite) != ownerReadWrite)
            throw Exception(messages::cannotSetNewPermissions, permissionDenied());
    }
    return fs.copyAttributes(target, newArchive);
}

// Puts the saved copy back over the file after a failed rewrite, and removes it; when that
// fails too, the failure names the copy, which stays.
[[noreturn]] void restoreAndFail(Storage& fs, std::u16string const& backup, std::u16string const& target,
                                 bool sync, Exception const& failure) {
    try {
        fs.overwrite(backup, target);
        if (sync)
            fs.syncFile(target);
    } catch (Exception const&) {
        throw Exception(std::string(failure.what()) + " (the previous package is in " + toASCIIString(backup) + ")",
                        failure.code());
    }
    removeQuietly(fs, backup);
    throw failure;
}

// The previous file stays, with its owner, group, permissions, attributes and other names, and
// takes the new contents. Until they are complete, a synced copy of it beside it, made by this
// commit under a free backup name, is the backup; any failure puts it back.
void copyIntoPlace(Storage& fs, PreviousPackage const& previous, std::vector<std::u16string> const& backups,
                   CommitOptions const& options) {
    bool const sync = options.syncToDisk();
    std::u16string const& target = previous.target();
    std::u16string const backup = copyToFreeName(fs, target, backups, sync);
    if (backup.empty())
        noFreeBackupName();
    try {
        if (sync)
            fs.syncFolder(detail::folderOf(target));
        previous.checkUnchanged(fs);
    } catch (Exception const&) {
        removeQuietly(fs, backup);
        throw;
    }
    try {
        fs.overwrite(previous.temporaryArchive(), target);
        if (sync)
            fs.syncFile(target);
    } catch (Exception const& failure) {
        restoreAndFail(fs, backup, target, sync, failure);
    }
    if (!options.removeBackup()) {
        if (auto const callback = options.backupCreatedFcn())
            callback(backup);
        return;
    }
    try {
        fs.remove(backup);
    } catch (Exception const& failure) {
        restoreAndFail(fs, backup, target, sync, failure);
    }
}

// The previous package stands at the temporary archive's name after the exchange. Unless another
// program put its own file at the package's name just before, it becomes the backup, or goes
// once the new package's name is on the disk; any failure exchanges them back. The backup's
// name, empty when none is kept.
std::u16string finishExchange(Storage& fs, PreviousPackage const& previous,
                              std::vector<std::u16string> const& backups, bool keep, bool sync) {
    std::u16string const& target = previous.target();
    std::u16string const& moved = previous.temporaryArchive();
    std::u16string backup;
    try {
        previous.checkMovedToTemporary(fs);
        if (sync)
            fs.syncFolder(detail::folderOf(target));
        if (!keep) {
            fs.remove(moved);
            return backup;
        }
        backup = renameToFreeName(fs, moved, backups);
        if (backup.empty())
            noFreeBackupName();
        if (sync)
            fs.syncFolder(detail::folderOf(target));
    } catch (Exception const&) {
        if (backup.empty())
            fs.exchange(moved, target);
        else
            fs.replace(backup, target);
        throw;
    }
    return backup;
}

// Without an exchange: a kept backup is a synced copy made first, then the new archive replaces
// the package by one rename over it. The backup's name, empty when none is kept.
std::u16string replaceAfterCopy(Storage& fs, PreviousPackage const& previous,
                                std::vector<std::u16string> const& backups, bool keep, bool sync) {
    std::u16string const& target = previous.target();
    std::u16string backup;
    if (keep && (backup = copyToFreeName(fs, target, backups, sync)).empty())
        noFreeBackupName();
    bool placed = false;
    try {
        if (!backup.empty() && sync)
            fs.syncFolder(detail::folderOf(target));
        previous.checkUnchanged(fs);
        fs.replace(previous.temporaryArchive(), target);
        placed = true;
        if (sync)
            fs.syncFolder(detail::folderOf(target));
    } catch (Exception const&) {
        if (placed && !backup.empty())
            fs.replace(backup, target);
        else if (!backup.empty())
            removeQuietly(fs, backup);
        throw;
    }
    return backup;
}

// A new package takes its name by a rename that refuses to replace a file: one that another
// program created meanwhile stays.
void placeNewPackage(Storage& fs, PreviousPackage const& previous, bool sync) {
    std::u16string const& target = previous.target();
    if (sync)
        fs.syncFile(previous.temporaryArchive());
    previous.checkUnchanged(fs);
    try {
        fs.rename(previous.temporaryArchive(), target);
    } catch (Exception const& failure) {
        if (isTaken(failure))
            throw Exception(messages::packageChangedSinceOpened,
                            boost::system::errc::make_error_code(boost::system::errc::device_or_resource_busy));
        throw;
    }
    if (sync)
        fs.syncFolder(detail::folderOf(target));
}

void renameIntoPlace(Storage& fs, PreviousPackage& previous, CommitOptions const& options) {
    // Each way of placing checks that nobody replaced or wrote the package right before (or,
    // after an exchange, right after) the step that replaces it.
    bool const sync = options.syncToDisk();
    if (!previous.status().exists) {
        placeNewPackage(fs, previous, sync);
        return;
    }
    std::u16string const& target = previous.target();
    std::u16string const& newArchive = previous.temporaryArchive();
    std::vector<std::u16string> const backups = backupNames(target, options.backupExtension());
    FileStatus const now = previous.removeOtherNamesAmong(fs, backups);
    if (now.links > 1 || !takeWhatTheFileCarries(fs, newArchive, target, now)) {
        copyIntoPlace(fs, previous, backups, options);
        return;
    }
    if (sync)
        fs.syncFile(newArchive);
    bool const keep = !options.removeBackup();
    std::u16string backup;
    // An exchange leaves the previous file at hand, so that the check that nobody replaced or
    // wrote it runs right after it, and a change found then is undone. Without syncing, a rename
    // over the file is what some file systems (ext4) write out in order, the new data before the
    // new name, where an exchange writes no data out: a power cut leaves one whole package.
    if (sync && fs.exchange(newArchive, target))
        backup = finishExchange(fs, previous, backups, keep, sync);
    else
        backup = replaceAfterCopy(fs, previous, backups, keep, sync);
    if (!backup.empty())
        if (auto const callback = options.backupCreatedFcn())
            callback(backup);
}

// Every failure of the phase, re-thrown with the commit's prefix and, where the system gave a
// reason, its text (a failure without one has no "Success" to tell).
template <typename Phase> void asCommitPhase(Phase const& phase) {
    try {
        phase();
    } catch (Exception const& failure) {
        std::string const reason = failure.code() ? " " + failure.code().message() : "";
        throw Exception(messages::commitPrefix + std::string(failure.what()) + reason, failure.code());
    }
}

} // namespace

void putPackageFileInPlace(Storage& storage, FileSystemOps& fs, FileSystemOps& tempFs, std::u16string const& path,
                           std::u16string const& newArchive, CommitOptions const& options) {
    asCommitPhase([&] { putInPlace(storage, fs, tempFs, path, newArchive, options); });
}

void renamePackageFileIntoPlace(Storage& fs, PreviousPackage& previous, CommitOptions const& options) {
    asCommitPhase([&] { renameIntoPlace(fs, previous, options); });
}

std::vector<std::u16string> backupNames(std::u16string const& path, std::u16string const& extension) {
    std::vector<std::u16string> names;
    for (int k = 1; k <= backupCandidates; ++k) {
        std::u16string candidate = path + extension;
        if (k >= 2)
            candidate += toString(std::to_string(k), true);
        // With an empty extension the first name is the package itself, which is no backup.
        if (candidate != path)
            names.push_back(candidate);
    }
    return names;
}

std::u16string createBackup(FileSystemOps& fs, std::u16string path, std::u16string extension) {
    for (std::u16string const& candidate : backupNames(path, extension)) {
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

namespace {

template <typename Files> bool getPermissionsOf(Files& fs, std::u16string const& path, Perms::Perms_tag& out) {
    try {
        out = static_cast<Perms::Perms_tag>(fs.getPermissions(path) | readMarker);
        return true;
    } catch (...) {
        return false;
    }
}

template <typename Files> bool setPermissionsOf(Files& fs, std::u16string const& path, Perms::Perms_tag perms) {
    try {
        fs.setPermissions(path, static_cast<Perms::Perms_tag>(perms & ~writeMask));
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

bool tryGetPermissions(FileSystemOps& fs, std::u16string const& path, Perms::Perms_tag& out) {
    return getPermissionsOf(fs, path, out);
}

bool tryGetPermissions(Storage& fs, std::u16string const& path, Perms::Perms_tag& out) {
    return getPermissionsOf(fs, path, out);
}

bool trySetPermissions(FileSystemOps& fs, std::u16string const& path, Perms::Perms_tag perms) {
    return setPermissionsOf(fs, path, perms);
}

bool trySetPermissions(Storage& fs, std::u16string const& path, Perms::Perms_tag perms) {
    return setPermissionsOf(fs, path, perms);
}

} // namespace opc::zippackage
