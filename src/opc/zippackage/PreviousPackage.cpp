#include <opc/zippackage/PreviousPackage.h>

#include <opc/platform/Exception.h>
#include <opc/platform/NativeFile.h>
#include <opc/zippackage/Messages.h>

#include <filesystem>

namespace opc::zippackage {

namespace {

// The file a path names at last, through any symbolic links; the path itself when it names
// none (or nothing yet).
std::u16string resolveSymbolicLinks(std::u16string const& path) {
    std::error_code error;
    std::filesystem::path const native = detail::toFileSystemPath(path);
    if (!std::filesystem::is_symlink(native, error))
        return path;
    std::filesystem::path const target = std::filesystem::weakly_canonical(native, error);
    if (error)
        return path;
    return detail::fromFileSystemPath(target);
}

boost::system::error_code busy() {
    return boost::system::errc::make_error_code(boost::system::errc::device_or_resource_busy);
}

constexpr std::size_t uniqueCharacters = 6;

bool isAlphanumeric(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

bool isTemporaryArchiveOf(std::u16string const& candidate, std::u16string const& name) {
    std::u16string const prefix = u"." + name + u".";
    std::u16string const suffix = PreviousPackage::temporarySuffix;
    if (candidate.size() != prefix.size() + uniqueCharacters + suffix.size() || candidate.rfind(prefix, 0) != 0 ||
        candidate.compare(candidate.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (std::size_t at = prefix.size(); at < prefix.size() + uniqueCharacters; ++at)
        if (!isAlphanumeric(candidate[at]))
            return false;
    return true;
}

PreviousPackage::PreviousPackage(LocalFileSystemOps& fs, std::u16string const& path)
    : file(resolveSymbolicLinks(path)) {
    // The lock comes before any look at the file itself (only the path's links are followed to
    // name it): on Windows a writer that merely asks for the file's status while another renames
    // over it makes that rename fail.
    FileLock::Outcome outcome = FileLock::Outcome::Missing;
    try {
        outcome = fs.lock(file, lock);
    } catch (Exception const&) {
        // A file that can be opened neither way cannot be locked; it cannot be written either.
        refuseUnlessWritable(fs);
        throw;
    }
    switch (outcome) {
    case FileLock::Outcome::Busy:
        throw Exception(messages::packageBeingChanged, busy());
    case FileLock::Outcome::Missing:
        // None yet, or removed since: a new package, as far as this writer is concerned.
        return;
    case FileLock::Outcome::Locked:
        found = lock.status();
        break;
    }
    refuseUnlessWritable(fs);
    removeStaleTemporaries(fs);
}

void PreviousPackage::refuseUnlessWritable(LocalFileSystemOps& fs) const {
    if (!fs.mayWrite(file))
        throw Exception(messages::packageNotWritable,
                        boost::system::errc::make_error_code(boost::system::errc::permission_denied));
}

std::u16string PreviousPackage::temporaryPrefix() const { return u"." + detail::nameOf(file) + u"."; }

void PreviousPackage::checkUnchanged(LocalFileSystemOps& fs) const {
    if (!fs.status(file).sameVersionAs(found))
        throw Exception(messages::packageChangedSinceOpened, busy());
}

void PreviousPackage::holdReplacement(LocalFileSystemOps& fs, std::u16string const& newArchive) {
    fs.lockReplacement(lock, newArchive);
}

void PreviousPackage::removeStaleTemporaries(LocalFileSystemOps& fs) const {
    // Only writers build temporary archives, and this one holds the lock: whatever is there was
    // left by a writer that died. Leftovers that cannot be removed only take room.
    std::u16string const folder = detail::folderOf(file);
    std::u16string const name = detail::nameOf(file);
    try {
        for (std::u16string const& entry : fs.listFolder(folder))
            if (isTemporaryArchiveOf(entry, name))
                fs.remove(detail::joinPath(folder, entry));
    } catch (Exception const&) {
    }
}

} // namespace opc::zippackage
