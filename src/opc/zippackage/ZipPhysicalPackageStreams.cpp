// Stream creation and arbitration: input streams read side by side, while the archive writer
// keeps one entry open at a time, so the package records the output stream whose entry is open.
#include <opc/zippackage/ZipPackageState.h>

#include <opc/zipio/ArchiveReader.h>
#include <opc/zipio/ArchiveWriter.h>
#include <opc/zippackage/CachedOutputStream.h>
#include <opc/zippackage/ZipInputStream.h>
#include <opc/zippackage/WriteMutex.h>
#include <opc/zippackage/ZipOutputStream.h>
#include <opc/zippackage/ZipPart.h>

namespace opc::zippackage {

// The stream gets a bare pointer to the source archive's reader, which stays owned by the package
// state.
std::unique_ptr<ZipInputStream> ZipPackageState::createZipInputStream(ZipPart& part) {
    return std::make_unique<ZipInputStream>(sourceZip.get(), part, false);
}

std::unique_ptr<ZipOutputStream> ZipPackageState::createZipOutputStream(ZipPart& part) {
    if (mode == interfaces::ReadWrite) {
        // A part carried from the source leaves originalParts for changedParts on its first output
        // stream; a second stream for it finds nothing here and leaves both maps alone.
        auto const original = originalParts.find(part.getName());
        if (original != originalParts.end()) {
            changedParts[original->first] = std::move(original->second);
            // Erasing comes last, because the line above still reads the key and the value through
            // this iterator.
            originalParts.erase(original);
        }
    }
    // Set as soon as a stream is made, so a part opened and left empty counts as changed too.
    hasChanges = true;
    if (cachedOutput)
        return std::make_unique<CachedOutputStream>(destZip.get(), writeMutex.get(), &part);
    return std::make_unique<ZipOutputStream>(destZip.get(), writeMutex.get(), &part, false, true);
}

void ZipPackageState::notifyZipOutputStreamBeingOpened() {
    if (currentOutputStream != nullptr)
        currentOutputStream->close();
}

void ZipPackageState::notifyZipOutputStreamOpened(ZipOutputStream* stream) { currentOutputStream = stream; }

// A stream that closes late must not clear its successor: if A reports its closing while B is
// recorded, the pointers differ and B stays.
void ZipPackageState::notifyZipOutputStreamClosed(ZipOutputStream* stream) {
    if (stream == currentOutputStream)
        currentOutputStream = nullptr;
}

void ZipPackageState::closeCurrentOutputStream(bool quiet) {
    if (currentOutputStream == nullptr)
        return;
    if (quiet)
        currentOutputStream->closeQuietly();
    else
        currentOutputStream->close();
}

} // namespace opc::zippackage
