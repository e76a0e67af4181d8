// Stream creation and arbitration: minizip keeps one entry of an archive open at a time, so the
// package records the input and the output stream whose entries are open.
#include <opc/zippackage/ZipPhysicalPackage.h>

#include <opc/zippackage/CachedOutputStream.h>
#include <opc/zippackage/ZipInputStream.h>
#include <opc/zippackage/ZipOutputStream.h>
#include <opc/zippackage/ZipPart.h>

namespace opc::zippackage {

std::unique_ptr<ZipInputStream> ZipPhysicalPackage::createZipInputStream(ZipPart& part) {
    return std::make_unique<ZipInputStream>(sourceZip, part, false);
}

std::unique_ptr<ZipOutputStream> ZipPhysicalPackage::createZipOutputStream(ZipPart& part) {
    if (mode == interfaces::ReadWrite) {
        auto const original = originalParts.find(part.getName());
        if (original != originalParts.end()) {
            changedParts[original->first] = original->second;
            originalParts.erase(original);
        }
    }
    hasChanges = true;
    if (cachedOutput)
        return std::make_unique<CachedOutputStream>(destZip, &writeMutex, &part);
    return std::make_unique<ZipOutputStream>(destZip, &writeMutex, &part, false, true);
}

void ZipPhysicalPackage::notifyZipInputStreamBeingOpened() {
    if (currentInputStream != nullptr)
        currentInputStream->suspend();
}

void ZipPhysicalPackage::notifyZipInputStreamOpened(ZipInputStream* stream) { currentInputStream = stream; }

void ZipPhysicalPackage::notifyZipInputStreamClosed(ZipInputStream* stream) {
    if (stream == currentInputStream)
        currentInputStream = nullptr;
}

void ZipPhysicalPackage::notifyZipOutputStreamBeingOpened() {
    if (currentOutputStream != nullptr)
        currentOutputStream->close();
}

void ZipPhysicalPackage::notifyZipOutputStreamOpened(ZipOutputStream* stream) { currentOutputStream = stream; }

void ZipPhysicalPackage::notifyZipOutputStreamClosed(ZipOutputStream* stream) {
    if (stream == currentOutputStream)
        currentOutputStream = nullptr;
}

void ZipPhysicalPackage::closeCurrentInputStream(bool quiet) {
    if (currentInputStream == nullptr)
        return;
    if (quiet)
        currentInputStream->suspendQuietly();
    else
        currentInputStream->suspend();
}

void ZipPhysicalPackage::closeCurrentOutputStream(bool quiet) {
    if (currentOutputStream == nullptr)
        return;
    if (quiet)
        currentOutputStream->closeQuietly();
    else
        currentOutputStream->close();
}

} // namespace opc::zippackage
