#include <opc/zippackage/PreviousPackage.h>

#include <opc/platform/Exception.h>
#include <opc/platform/NativeFile.h>
#include <opc/zippackage/Messages.h>

namespace opc::zippackage {

namespace {

boost::system::error_code busy() {
    return boost::system::errc::make_error_code(boost::system::errc::device_or_resource_busy);
}

bool sameFile(FileStatus const& one, FileStatus const& other) {
    return one.exists && other.exists && one.device == other.device && one.fileNumber == other.fileNumber;
}

} // namespace

std::u16string temporaryArchiveName(std::u16string const& name) { return u"." + name + u".opczip.tmp"; }

std::u16string spoolName(std::u16string const& name) { return u"." + name + u".opczip.spool"; }

PreviousPackage::PreviousPackage(Storage& fs, std::u16string const& path, bool spooled)
    : file(fs.resolveSymbolicLinks(path)), lock(fs.createLock()), spoolHold(fs.createLock()) {
    // The lock comes before any look at the file itself (only the path's links are followed to
    // name it): on Windows a writer that merely asks for the file's status while another renames
    // over it makes that rename fail.
    StorageLock::Outcome outcome = StorageLock::Outcome::Missing;
    try {
        outcome = lock->acquire(file);
    } catch (Exception const&) {
        // A file that can be opened neither way cannot be locked; it cannot be written either.
        refuseUnlessWritable(fs);
        throw;
    }
    switch (outcome) {
    case StorageLock::Outcome::Busy:
        throw Exception(messages::packageBeingChanged, busy());
    case StorageLock::Outcome::Missing:
        // None yet, or removed since: a new package, as far as this writer is concerned.
        break;
    case StorageLock::Outcome::Locked:
        found = lock->status();
        refuseUnlessWritable(fs);
        break;
    }
    // The folder part of the path as the caller wrote it, so that the name is beside the file.
    std::u16string const name = detail::nameOf(file);
    std::u16string const folder = file.substr(0, file.size() - name.size());
    std::u16string const archive = folder + temporaryArchiveName(name);
    // Two writers creating one new package meet here: the second finds the first's archive.
    if (lock->holdTemporary(archive, !found.exists) == StorageLock::Outcome::Busy)
        throw Exception(messages::packageBeingChanged, busy());
    temporary = archive;
    std::u16string const spoolPath = folder + spoolName(name);
    // A ReadWrite writer's own spool takes the place of one that a writer that died left.
    // A failure here leaves no destructor to run: the temporary archive goes with it.
    if (spooled) {
        StorageLock::Outcome spool = StorageLock::Outcome::Busy;
        try {
            spool = spoolHold->holdTemporary(spoolPath, false);
        } catch (Exception const&) {
            lock->removeTemporary();
            throw;
        }
        if (spool == StorageLock::Outcome::Busy) {
            lock->removeTemporary();
            throw Exception(messages::packageBeingChanged, busy());
        }
        spoolFile = spoolPath;
        return;
    }
    // Any other writer removes a dead writer's spool, which nothing else would ever remove; where
    // the name is free (nearly always) one look tells. Anything but a plain file at its name is
    // the user's and stays, as it does for the temporary archive.
    try {
        std::unique_ptr<StorageLock> const dead = fs.createLock();
        if (fs.exists(spoolPath) && dead->holdTemporary(spoolPath, false) == StorageLock::Outcome::Locked)
            dead->removeTemporary();
    } catch (Exception const&) {
    }
}

PreviousPackage::~PreviousPackage() {
    spoolHold->removeTemporary();
    lock->removeTemporary();
}

void PreviousPackage::refuseUnlessWritable(Storage& fs) const {
    if (!fs.mayWrite(file))
        throw Exception(messages::packageNotWritable,
                        boost::system::errc::make_error_code(boost::system::errc::permission_denied));
}

void PreviousPackage::checkUnchanged(Storage& fs) const {
    if (!fs.status(file).sameVersionAs(found))
        throw Exception(messages::packageChangedSinceOpened, busy());
}

void PreviousPackage::checkMovedToTemporary(Storage& fs) const {
    if (!fs.status(temporary).sameVersionAs(found))
        throw Exception(messages::packageChangedSinceOpened, busy());
}

FileStatus PreviousPackage::removeOtherNamesAmong(Storage& fs,
                                                  std::vector<std::u16string> const& names) const {
    FileStatus now = fs.status(file);
    for (std::u16string const& name : names) {
        if (now.links <= 1)
            break;
        if (fs.isSymbolicLink(name) || !sameFile(fs.status(name), now))
            continue;
        // It holds no other version: nothing is lost with it, and the package can be replaced
        // by a rename again. One that cannot be removed leaves the package rewritten in place.
        try {
            fs.remove(name);
        } catch (Exception const&) {
            continue;
        }
        now = fs.status(file);
    }
    return now;
}

} // namespace opc::zippackage
