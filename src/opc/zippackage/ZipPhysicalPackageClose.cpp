// Closing: the commit of the changes into a complete new archive, or the revert, and the
// release of everything the open acquired.
#include <opc/zippackage/ZipPhysicalPackage.h>

#include <opc/platform/Exception.h>
#include <opc/platform/LocalFileSystemOps.h>
#include <opc/platform/StreamHelper.h>
#include <opc/platform/TempfileGuard.h>
#include <opc/zipio/ArchiveReader.h>
#include <opc/zipio/ArchiveWriter.h>
#include <opc/zippackage/EntrySettings.h>
#include <opc/zippackage/PackageFilePlacement.h>
#include <opc/zippackage/ScopeGuard.h>
#include <opc/zippackage/ZipInputStream.h>
#include <opc/zippackage/ZipOutputStream.h>
#include <opc/zippackage/ZipPart.h>


namespace opc::zippackage {

void ZipPhysicalPackage::close(bool discard) {
    if (!opened)
        return;
    opened = false;
    // However close ends, the package is closed afterwards; archives that a failed commit left
    // open are closed quietly first, so that no handle or descriptor leaks.
    ScopeGuard guard([this] {
        closeFiles(true);
        cleanup();
    });
    // Every part's open input stream is closed first: a part read to its end whose CRC-32
    // disagrees fails the close before anything is committed.
    if (!discard)
        closeInputStreams();
    if (currentOutputStream != nullptr)
        closeCurrentOutputStream(discard);
    // In Read mode there is nothing to commit or revert: the guard closes the source archive.
    if (mode == interfaces::Read)
        return;
    if (hasChanges && !discard)
        commitChanges();
    else
        revertChanges();
}

void ZipPhysicalPackage::commitChanges() {
    if (mode == interfaces::ReadWrite) {
        // A raw copy of an encrypted entry would lose its encryption flag: an entry nobody can
        // read. Refuse before anything is written.
        for (PartMap const* map : {&originalParts, &skippedEntries}) {
            for (auto const& [name, part] : *map) {
                zipio::DirectoryRecord const* entry = part->getSourceEntry();
                throwIf(entry != nullptr && entry->isEncrypted(), "Encrypted zip entries cannot be carried over");
            }
        }
    }
    finishChangedParts();
    if (mode == interfaces::ReadWrite)
        copyUnchangedEntries();
    closeFiles(false);
    if (streamBased)
        deliverToStreams();
    else
        putInPlace();
}

void ZipPhysicalPackage::finishChangedParts() {
    for (auto const& [name, part] : changedParts) {
        if (part->isUnwritten())
            part->getOutputStream();
        part->closeStreams();
        throwIf(part->isEntryBroken(), "Could not close zip entry that was open for write");
    }
}

void ZipPhysicalPackage::closeInputStreams() {
    for (PartMap const* map : {&originalParts, &changedParts})
        for (auto const& [name, part] : *map)
            part->closeInputStream();
}

std::vector<ZipPart*> ZipPhysicalPackage::unchangedEntries() const {
    std::vector<ZipPart*> entries;
    entries.reserve(originalParts.size() + skippedEntries.size());
    for (auto const& [name, part] : originalParts)
        entries.push_back(part);
    // A skipped entry gives way to a part of its name, which the new archive holds instead.
    for (auto const& [name, part] : skippedEntries)
        if (originalParts.count(name) == 0 && changedParts.count(name) == 0)
            entries.push_back(part);
    return entries;
}

void ZipPhysicalPackage::copyUnchangedEntries() {
    // Each entry's stored bytes are copied as one byte range: no inflation, no CRC computation.
    std::string sourceHeader;
    for (ZipPart* part : unchangedEntries()) {
        zipio::DirectoryRecord const& record = *part->getSourceEntry();
        std::uint64_t headerOffset = 0;
        throwIf(!sourceZip->readLocalHeader(record, headerOffset, sourceHeader), "Could not get open zip entry for read");
        // The source's name, byte for byte: a name with a zero byte in it would otherwise come
        // back shorter, and could then read as another entry (a folder, say).
        zipio::EntryHeader header = entryHeaderOf(record.name, settingsOf(*part));
        header.versionMadeBy = record.versionMadeBy;
        throwIf(!destZip->copyEntry(header, record.crc, record.compressedSize, record.uncompressedSize,
                                    sourceZip->source(), headerOffset, sourceHeader),
                "Could not write zip entry");
    }
}

void ZipPhysicalPackage::deliverToStreams() {
    // Write on a std::ostream wrote the archive in place; every other destination on streams
    // receives the temporary file's archive now.
    if (stdOutputStream && !destTempFile) {
        flushDestinationStream();
        return;
    }
    throwIf(!stdOutputStream && !opcOutputStream, "Output stream was not provided");
    boost::shared_ptr<std::istream> archive = fsImplForTemp->createInputStream(
        destTempFile->getFileName(), std::ios_base::in | std::ios_base::binary);
    bool const complete = stdOutputStream ? StreamHelper::copyStreamToStream(*archive, stdOutputStream->get())
                                          : StreamHelper::copyStreamToStream(*archive, opcOutputStream->get());
    throwIf(!complete, "Could not write to output stream");
    flushDestinationStream();
}

void ZipPhysicalPackage::flushDestinationStream() {
    if (!commitOptions.syncToDisk())
        return;
    bool flushed = true;
    try {
        if (stdOutputStream)
            flushed = !stdOutputStream->get().flush().fail();
        else
            opcOutputStream->get().flush();
    } catch (...) {
        flushed = false;
    }
    throwIf(!flushed, "Could not write to output stream");
}

void ZipPhysicalPackage::putInPlace() {
    if (!placementPath.empty())
        renamePackageFileIntoPlace(static_cast<LocalFileSystemOps&>(getFSImpl()), placementPath,
                                   destTempFile->getFileName(), commitOptions);
    else
        putPackageFileInPlace(getFSImpl(), getFSImplForTemp(), path, destTempFile->getFileName(), commitOptions);
}

void ZipPhysicalPackage::revertChanges() {
    closeFiles(true);
    if (mode == interfaces::Write || !streamBased)
        return;
    if (stdOutputStream) {
        std::istream& in = stdInputStream->get();
        in.clear();
        in.seekg(0, std::ios_base::beg);
        stdOutputStream->get().seekp(0, std::ios_base::beg);
        throwIf(!StreamHelper::copyStreamToStream(in, stdOutputStream->get()), "Could not write to output stream");
        return;
    }
    throwIf(!opcOutputStream, "Output stream was not provided");
    InputStream& in = opcInputStream->get();
    in.close();
    in.open();
    throwIf(!StreamHelper::copyStreamToStream(in, opcOutputStream->get()), "Could not write to output stream");
}

void ZipPhysicalPackage::closeFiles(bool quiet) {
    // Only a commit completes the new archive. Discarded or failed, it gets no directory, so
    // that what was written into a caller's stream does not pass for a valid archive.
    if (destZip && !quiet) {
        bool const closed = destZip->close();
        destZip.reset();
        throwIf(!closed, "Could not close destination package");
    }
    destZip.reset();
    // Closing the reader releases its file; nothing of it can fail.
    sourceZip.reset();
    sourceFileStream.reset();
}

void ZipPhysicalPackage::cleanup() {
    for (PartMap* map : {&originalParts, &changedParts, &skippedEntries}) {
        for (auto const& [name, part] : *map)
            delete part;
        map->clear();
    }
    sourceTempFile.reset();
    destTempFile.reset();
    hasChanges = false;
    opened = false;
    destZip.reset();
    sourceZip.reset();
    currentOutputStream = nullptr;
}

} // namespace opc::zippackage
