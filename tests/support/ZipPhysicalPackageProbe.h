#pragma once
// Reads the private state of a package for the tests.
#include <opc/platform/TempfileGuard.h>
#include <opc/zippackage/ZipPackageState.h>
#include <opc/zippackage/ZipPhysicalPackage.h>
#include <opc/zippackage/EntrySpool.h>
#include <opc/zipio/ArchiveReader.h>
#include <opc/zipio/ArchiveWriter.h>
#include <opc/zippackage/PreviousPackage.h>
#include <opc/zippackage/WriteMutex.h>
#include <opc/zippackage/ZipPart.h>

namespace opc::zippackage {

class ZipPhysicalPackageProbe {
public:
    // Puts the package's own files (new archive, spool, temporary files, lock, syncs) on the
    // storage, before the package is opened; byRename builds the new archive beside the package
    // and renames it into place, as on the library's own view of the disk.
    static void useStorage(ZipPhysicalPackage& package, Storage& storage, bool byRename) {
        ZipPackageState::of(package).storage = &storage;
        ZipPackageState::of(package).placesByRename = byRename;
    }
    // Puts the package's files of the temporary folder on the storage, before it is opened.
    static void useTemporaryStorage(ZipPhysicalPackage& package, Storage& storage) {
        ZipPackageState::of(package).temporaryStorage = &storage;
    }
    static bool isOpen(ZipPhysicalPackage& package) { return ZipPackageState::of(package).isOpen(); }
    static bool isDirty(ZipPhysicalPackage& package) { return ZipPackageState::of(package).isDirty(); }
    static FileSystemOps& fsImpl(ZipPhysicalPackage& package) { return ZipPackageState::of(package).getFSImpl(); }
    static FileSystemOps& fsImplForTemp(ZipPhysicalPackage& package) { return ZipPackageState::of(package).getFSImplForTemp(); }
    static bool cachedOutput(ZipPhysicalPackage& package) { return ZipPackageState::of(package).cachedOutput; }
    static bool streamBased(ZipPhysicalPackage& package) { return ZipPackageState::of(package).streamBased; }
    static std::u16string path(ZipPhysicalPackage& package) { return ZipPackageState::of(package).path; }
    static zipio::ArchiveWriter* destinationArchive(ZipPhysicalPackage& package) { return ZipPackageState::of(package).destZip.get(); }
    static boost::recursive_mutex* writeMutex(ZipPhysicalPackage& package) { return ZipPackageState::of(package).writeMutex.get(); }
    static zipio::ArchiveReader* sourceArchive(ZipPhysicalPackage& package) { return ZipPackageState::of(package).sourceZip.get(); }
    static bool hasSourceArchive(ZipPhysicalPackage& package) { return ZipPackageState::of(package).sourceZip != nullptr; }
    static bool hasDestinationArchive(ZipPhysicalPackage& package) { return ZipPackageState::of(package).destZip != nullptr; }
    static bool holdsSourceFileStream(ZipPhysicalPackage& package) { return ZipPackageState::of(package).sourceFileStream != nullptr; }
    static bool hasTempFiles(ZipPhysicalPackage& package) {
        ZipPackageState& state = ZipPackageState::of(package);
        return state.sourceTempFile != nullptr || state.destTempFile != nullptr || state.spool != nullptr ||
               state.previousPackage != nullptr;
    }
    // The new archive: in the temporary folder, or beside a package on the local disk.
    static std::u16string destTempFileName(ZipPhysicalPackage& package) {
        ZipPackageState& state = ZipPackageState::of(package);
        if (state.destTempFile)
            return state.destTempFile->getFileName();
        return state.previousPackage ? state.previousPackage->temporaryArchive() : std::u16string();
    }
    // The file that the parts' entries go into while the package is open: the spool in
    // ReadWrite, the new archive in Write.
    static std::u16string entriesFileName(ZipPhysicalPackage& package) {
        ZipPackageState& state = ZipPackageState::of(package);
        return state.spool ? state.spool->fileName() : destTempFileName(package);
    }
    static std::size_t originalPartCount(ZipPhysicalPackage& package) { return ZipPackageState::of(package).originalParts.size(); }
    static std::size_t changedPartCount(ZipPhysicalPackage& package) { return ZipPackageState::of(package).changedParts.size(); }
    static bool isOriginal(ZipPhysicalPackage& package, std::u16string const& name) {
        return ZipPackageState::of(package).originalParts.count(name) != 0;
    }
    static bool isChanged(ZipPhysicalPackage& package, std::u16string const& name) {
        return ZipPackageState::of(package).changedParts.count(name) != 0;
    }
    static void* currentOutputStream(ZipPhysicalPackage& package) { return ZipPackageState::of(package).currentOutputStream; }
    static CommitOptions options(ZipPhysicalPackage& package) { return ZipPackageState::of(package).commitOptions; }
    static interfaces::OpenMode mode(ZipPhysicalPackage& package) { return ZipPackageState::of(package).mode; }
};

} // namespace opc::zippackage
