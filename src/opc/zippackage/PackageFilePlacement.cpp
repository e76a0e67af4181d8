#include <opc/zippackage/PackageFilePlacement.h>

#include <opc/platform/Exception.h>
#include <opc/platform/FileHandle.h>
#include <opc/platform/NativeFile.h>
#include <opc/platform/StreamHelper.h>
#include <opc/platform/Text.h>
#include <opc/zippackage/Messages.h>

#include <memory>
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

// Writes a file and the folder that holds it through to the disk, where the file is local.
void syncPlaced(FileSystemOps& fs, std::u16string const& target) {
    std::u16string local;
    if (!fs.getLocalPath(target, local))
        return;
    if (auto* disk = dynamic_cast<LocalFileSystemOps*>(&fs)) {
        disk->syncFile(local);
        disk->syncFolder(detail::folderOf(local));
        return;
    }
    if (!detail::FileHandle::syncPath(local, false) || !detail::FileHandle::syncPath(detail::folderOf(local), true))
        throw Exception("Could not sync file", detail::lastSystemError());
}

// The previous package, saved in the temporary folder while no backup name is free. The copy
// is removed once the commit has succeeded, and kept when putting it back failed too.
class SavedPackage {
public:
    SavedPackage(FileSystemOps& fs, FileSystemOps& tempFs, std::u16string const& target, bool sync)
        : fs(fs), tempFs(tempFs), target(target) {
        std::u16string const name = detail::nameOf(target);
        copy = detail::createUniqueFile(detail::systemTemporaryFolder(), u"opczip-previous-", u"-" + name);
        try {
            copyFile(fs, target, tempFs, copy, OverwriteIfExists);
            if (sync)
                syncPlaced(tempFs, copy);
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
void applyPermissions(FileSystemOps& fs, std::u16string const& file, Perms::Perms_tag perms) {
    auto newPerms = static_cast<Perms::Perms_tag>(unreadablePermissions);
    tryGetPermissions(fs, file, newPerms);
    if (newPerms != perms && !trySetPermissions(fs, file, perms) && (newPerms & ownerReadWrite) != ownerReadWrite)
        throw Exception(messages::cannotSetNewPermissions, permissionDenied());
}

Perms::Perms_tag previousPermissions(FileSystemOps& fs, std::u16string const& target) {
    auto perms = static_cast<Perms::Perms_tag>(defaultPermissions);
    if (fs.exists(target) && !tryGetPermissions(fs, target, perms))
        throw Exception(messages::cannotGetExistingPermissions, permissionDenied());
    return perms;
}

// A copy of the previous file under the candidate name, written through to the disk; empty
// when the name is taken or the copy fails (a partial copy is removed).
std::u16string copyBackupTo(LocalFileSystemOps& fs, std::u16string const& target, std::u16string const& candidate,
                            bool sync) {
    try {
        fs.copy(target, candidate, FailIfExists);
    } catch (Exception const& failure) {
        // A name taken by another file is left alone; a copy that broke off is this commit's.
        if (failure.code() != boost::system::errc::file_exists) {
            try {
                fs.remove(candidate);
            } catch (Exception const&) {
            }
        }
        return std::u16string();
    }
    try {
        if (sync)
            fs.syncFile(candidate);
    } catch (Exception const&) {
        fs.remove(candidate);
        throw;
    }
    return candidate;
}

void putInPlace(FileSystemOps& fs, FileSystemOps& tempFs, std::u16string const& path,
                std::u16string const& newArchive, CommitOptions const& options) {
    std::u16string const target = path;
    std::u16string backup;
    std::unique_ptr<SavedPackage> saved;
    bool const existed = fs.exists(target);
    Perms::Perms_tag const perms = previousPermissions(fs, target);
    if (existed) {
        backup = createBackup(fs, target, options.backupExtension());
        if (backup.empty())
            saved = std::make_unique<SavedPackage>(fs, tempFs, target, options.syncToDisk());
    }
    try {
        copyFile(tempFs, newArchive, fs, target, OverwriteIfExists);
        if (options.syncToDisk())
            syncPlaced(fs, target);
    } catch (Exception const&) {
        // The user's package must not survive under the backup name only.
        undo(fs, target, backup, saved.get());
        throw;
    }
    finishBackup(fs, target, backup, existed && options.removeBackup(), options);
    applyPermissions(fs, target, perms);
}

#ifdef _WIN32
// A synced copy of the previous file under the first backup name that is free; empty when none is.
std::u16string copyBackup(LocalFileSystemOps& fs, std::u16string const& target, std::u16string const& extension,
                          bool sync) {
    for (std::u16string const& candidate : backupNames(target, extension))
        if (std::u16string const copy = copyBackupTo(fs, target, candidate, sync); !copy.empty())
            return copy;
    return std::u16string();
}
#else
// A backup of the previous file beside it under the first free name: a second name of the file
// where the file system has hard links, a synced copy where it has none. Empty when no name is
// free.
std::u16string linkBackup(LocalFileSystemOps& fs, std::u16string const& target, std::u16string const& extension,
                          bool sync) {
    for (std::u16string const& candidate : backupNames(target, extension)) {
        try {
            fs.link(target, candidate);
            return candidate;
        } catch (Exception const& failure) {
            if (failure.code() == boost::system::errc::file_exists)
                continue;
        }
        if (std::u16string const copy = copyBackupTo(fs, target, candidate, sync); !copy.empty())
            return copy;
    }
    return std::u16string();
}
#endif

// The new file as the previous one was: owner and group first, since a change of owner may
// clear the set-user and set-group bits, then the permissions. False when the owner cannot be
// given (a user may not give a file away).
bool takeOwnerAndPermissions(LocalFileSystemOps& fs, std::u16string const& newArchive, std::u16string const& target,
                             FileStatus const& previous) {
    Perms::Perms_tag const perms = previousPermissions(fs, target);
    if (previous.exists) {
        FileStatus const created = fs.status(newArchive);
        if (created.owner != previous.owner || created.group != previous.group) {
            try {
                fs.setOwner(newArchive, previous.owner, previous.group);
            } catch (Exception const&) {
                return false;
            }
        }
    }
    applyPermissions(fs, newArchive, perms);
    return true;
}

// Removes the backup, or reports it; a failed removal puts the previous package back over the
// new one, in one step again.
void finishLinkedBackup(LocalFileSystemOps& fs, std::u16string const& target, std::u16string const& backup,
                        CommitOptions const& options) {
    if (backup.empty())
        return;
    if (options.removeBackup()) {
        try {
            fs.remove(backup);
        } catch (Exception const&) {
            fs.replace(backup, target);
            throw;
        }
    } else if (auto const callback = options.backupCreatedFcn()) {
        callback(backup);
    }
}

// The previous file stays, with its owner, group, permissions and other names, and takes the
// new contents. Until they are complete, a synced copy of it beside it is the backup, named in
// the failure when it cannot be put back.
void copyIntoPlace(LocalFileSystemOps& fs, std::u16string const& target, std::u16string const& newArchive,
                   CommitOptions const& options) {
    bool const sync = options.syncToDisk();
    std::u16string backup;
    for (std::u16string const& candidate : backupNames(target, options.backupExtension()))
        if (!(backup = copyBackupTo(fs, target, candidate, sync)).empty())
            break;
    if (backup.empty())
        throw Exception(messages::cannotCreateBackup,
                        boost::system::errc::make_error_code(boost::system::errc::file_exists));
    if (sync)
        fs.syncFolder(detail::folderOf(target));
    try {
        fs.overwrite(newArchive, target);
        if (sync)
            fs.syncFile(target);
    } catch (Exception const& failure) {
        try {
            fs.overwrite(backup, target);
            if (sync)
                fs.syncFile(target);
        } catch (Exception const&) {
            throw Exception(std::string(failure.what()) + " (the previous package is in " + toASCIIString(backup) + ")",
                            failure.code());
        }
        fs.remove(backup);
        throw;
    }
    if (!options.removeBackup()) {
        if (auto const callback = options.backupCreatedFcn())
            callback(backup);
        return;
    }
    try {
        fs.remove(backup);
    } catch (Exception const&) {
        fs.overwrite(backup, target);
        if (sync)
            fs.syncFile(target);
        throw;
    }
}

void renameIntoPlace(LocalFileSystemOps& fs, PreviousPackage& previous, std::u16string const& newArchive,
                     CommitOptions const& options) {
    previous.checkUnchanged(fs);
    std::u16string const& target = previous.target();
    FileStatus const& found = previous.status();
    bool const sync = options.syncToDisk();
    if (found.links > 1 || !takeOwnerAndPermissions(fs, newArchive, target, found)) {
        copyIntoPlace(fs, target, newArchive, options);
        return;
    }
    if (sync)
        fs.syncFile(newArchive);
    previous.holdReplacement(fs, newArchive);
#ifdef _WIN32
    // Windows removes no name of a file that another program holds without sharing its deletion
    // (as an editor does), so a replacement that such a program blocks would leave a second name
    // behind, and the next commit would find the package with two names. The replacement moves
    // the previous file aside by itself; a backup that is kept is a copy, which can be removed.
    std::u16string const backup =
        found.exists && !options.removeBackup() ? copyBackup(fs, target, options.backupExtension(), sync) : u"";
#else
    std::u16string const backup = found.exists ? linkBackup(fs, target, options.backupExtension(), sync) : u"";
#endif
    bool placed = false;
    try {
        // Where there was no package at open, none may have appeared since: the rename refuses
        // to replace one that another writer created meanwhile.
        if (found.exists)
            fs.replace(newArchive, target);
        else
            fs.rename(newArchive, target);
        placed = true;
        if (sync)
            fs.syncFolder(detail::folderOf(target));
    } catch (Exception const&) {
        // Only what this commit made is undone: the backup name, or the new package.
        if (placed && !backup.empty()) {
            fs.replace(backup, target);
        } else if (!backup.empty()) {
            // The failed replacement is what the caller must hear of, not a failed clean-up.
            try {
                fs.remove(backup);
            } catch (Exception const&) {
            }
        }
        throw;
    }
    finishLinkedBackup(fs, target, backup, options);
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

void putPackageFileInPlace(FileSystemOps& fs, FileSystemOps& tempFs, std::u16string const& path,
                           std::u16string const& newArchive, CommitOptions const& options) {
    asCommitPhase([&] { putInPlace(fs, tempFs, path, newArchive, options); });
}

void renamePackageFileIntoPlace(LocalFileSystemOps& fs, PreviousPackage& previous,
                                std::u16string const& newArchive, CommitOptions const& options) {
    asCommitPhase([&] { renameIntoPlace(fs, previous, newArchive, options); });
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
