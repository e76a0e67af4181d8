#pragma once
// Reads the private state of a package for the tests (the package befriends this class).
#include <opc/platform/TempfileGuard.h>
#include <opc/zippackage/ZipPhysicalPackage.h>
#include <opc/zipio/ArchiveReader.h>
#include <opc/zipio/ArchiveWriter.h>
#include <opc/zippackage/PreviousPackage.h>
#include <opc/zippackage/WriteMutex.h>
#include <opc/zippackage/ZipPart.h>

namespace opc::zippackage {

class ZipPhysicalPackageProbe {
public:
    static bool isOpen(ZipPhysicalPackage& package) { return package.isOpen(); }
    static bool isDirty(ZipPhysicalPackage& package) { return package.isDirty(); }
    static FileSystemOps& fsImpl(ZipPhysicalPackage& package) { return package.getFSImpl(); }
    static FileSystemOps& fsImplForTemp(ZipPhysicalPackage& package) { return package.getFSImplForTemp(); }
    static bool cachedOutput(ZipPhysicalPackage& package) { return package.cachedOutput; }
    static bool streamBased(ZipPhysicalPackage& package) { return package.streamBased; }
    static std::u16string path(ZipPhysicalPackage& package) { return package.path; }
    static zipio::ArchiveWriter* destinationArchive(ZipPhysicalPackage& package) { return package.destZip.get(); }
    static boost::recursive_mutex* writeMutex(ZipPhysicalPackage& package) { return package.writeMutex.get(); }
    static zipio::ArchiveReader* sourceArchive(ZipPhysicalPackage& package) { return package.sourceZip.get(); }
    static bool hasSourceArchive(ZipPhysicalPackage& package) { return package.sourceZip != nullptr; }
    static bool hasDestinationArchive(ZipPhysicalPackage& package) { return package.destZip != nullptr; }
    static bool holdsSourceFileStream(ZipPhysicalPackage& package) { return package.sourceFileStream != nullptr; }
    static bool hasTempFiles(ZipPhysicalPackage& package) {
        return package.sourceTempFile != nullptr || package.destTempFile != nullptr ||
               package.previousPackage != nullptr;
    }
    // The new archive: in the temporary folder, or beside a package on the local disk.
    static std::u16string destTempFileName(ZipPhysicalPackage& package) {
        if (package.destTempFile)
            return package.destTempFile->getFileName();
        return package.previousPackage ? package.previousPackage->temporaryArchive() : std::u16string();
    }
    static std::size_t originalPartCount(ZipPhysicalPackage& package) { return package.originalParts.size(); }
    static std::size_t changedPartCount(ZipPhysicalPackage& package) { return package.changedParts.size(); }
    static bool isOriginal(ZipPhysicalPackage& package, std::u16string const& name) {
        return package.originalParts.count(name) != 0;
    }
    static bool isChanged(ZipPhysicalPackage& package, std::u16string const& name) {
        return package.changedParts.count(name) != 0;
    }
    static void* currentOutputStream(ZipPhysicalPackage& package) { return package.currentOutputStream; }
    static CommitOptions options(ZipPhysicalPackage& package) { return package.commitOptions; }
    static interfaces::OpenMode mode(ZipPhysicalPackage& package) { return package.mode; }
};

} // namespace opc::zippackage
