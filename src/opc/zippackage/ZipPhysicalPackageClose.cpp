// Closing: the commit of the changes into a complete new archive, or the revert, and the
// release of everything the open acquired.
#include <opc/zippackage/ZipPackageState.h>

#include <opc/platform/ThrowIf.h>
#include <opc/platform/NativeFile.h>
#include <opc/platform/StreamHelper.h>
#include <opc/platform/TempfileGuard.h>
#include <opc/zipio/ArchiveReader.h>
#include <opc/zipio/ArchiveWriter.h>
#include <opc/zipio/FileSink.h>
#include <opc/zipio/ReadAhead.h>
#include <opc/zippackage/ArchiveException.h>
#include <opc/zippackage/EngineFailure.h>
#include <opc/zippackage/EntrySettings.h>
#include <opc/zippackage/EntrySpool.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/PackageFilePlacement.h>
#include <opc/zippackage/PreviousPackage.h>
#include <opc/zippackage/ScopeGuard.h>
#include <opc/zippackage/ZipInputStream.h>
#include <opc/zippackage/ZipOutputStream.h>
#include <opc/zippackage/ZipPart.h>

#include <algorithm>
#include <set>
#include <string>

namespace opc::zippackage {

void ZipPackageState::close(bool discard) {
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

void ZipPackageState::commitChanges() {
    if (mode == interfaces::ReadWrite) {
        // A raw copy of an encrypted entry would lose its encryption flag: an entry nobody can
        // read. Refuse before anything is written.
        for (PartMap const* map : {&originalParts, &skippedEntries}) {
            for (auto const& [name, part] : *map) {
                zipio::DirectoryRecord const* entry = part->getSourceEntry();
                if (entry != nullptr && entry->isEncrypted())
                    throw ArchiveException(messages::encryptedEntriesCannotBeCarriedOver, ArchiveFailure::Encrypted);
            }
        }
    }
    finishChangedParts();
    if (mode == interfaces::ReadWrite)
        assembleInSourceOrder();
    closeFiles(false);
    if (streamBased)
        deliverToStreams();
    else
        putInPlace();
}

void ZipPackageState::finishChangedParts() {
    for (auto const& [name, part] : changedParts) {
        if (part->isUnwritten())
            part->getOutputStream();
        part->closeStreams();
        if (part->isEntryBroken())
            failAt(ArchiveStep::CloseEntryForWrite, destZip->failure(), destZip->systemError());
    }
}

void ZipPackageState::closeInputStreams() {
    for (PartMap const* map : {&originalParts, &changedParts})
        for (auto const& [name, part] : *map)
            part->closeInputStream();
}

std::vector<ZipPart*> ZipPackageState::entriesInSourceOrder() const {
    std::vector<ZipPart*> entries;
    entries.reserve(originalParts.size() + changedParts.size() + skippedEntries.size());
    for (auto const& [name, part] : originalParts)
        entries.push_back(part.get());
    // A rewritten part of the source, or one that replaces a deleted part, takes its place.
    for (auto const& [name, part] : changedParts)
        if (part->getSourcePlace())
            entries.push_back(part.get());
    // A skipped entry gives way to a part of its name, which the new archive holds instead.
    for (auto const& [name, part] : skippedEntries)
        if (originalParts.count(name) == 0 && changedParts.count(name) == 0)
            entries.push_back(part.get());
    // In the order in which they stand in the source: streaming readers depend on the order
    // their producer chose, and entries that follow each other there are copied as one range.
    std::stable_sort(entries.begin(), entries.end(), [](ZipPart* a, ZipPart* b) {
        return *a->getSourcePlace() < *b->getSourcePlace();
    });
    return entries;
}

namespace {

// Copies an unchanged entry of the source into the archive. No inflation, no CRC computation:
// its stored bytes go as a byte range, and where its local header and data descriptor can stay
// as they are, with them.
void carryOver(ZipPart& part, zipio::ArchiveReader& sourceZip, zipio::ReadAhead& source, zipio::ArchiveWriter& archive) {
    zipio::DirectoryRecord const& record = *part.getSourceEntry();
    zipio::StoredEntry stored;
    zipio::Failure const local = sourceZip.readStoredEntry(record, source, stored);
    if (local != zipio::Failure::None)
        failAt(ArchiveStep::OpenEntryForRead, local, sourceZip.source().systemError());
    // The source's name, byte for byte: a name with a zero byte in it would otherwise come
    // back shorter, and could then read as another entry (a folder, say).
    zipio::EntryHeader header = entryHeaderOf(record.name, settingsOf(part));
    header.versionMadeBy = record.versionMadeBy;
    bool copied = false;
    if (stored.wholeLength != 0) {
        // The directory record agrees with the local header that stays: its flags and date.
        header.flags = record.flags;
        header.modifiedDate = record.modifiedDate;
        header.modifiedTime = record.modifiedTime;
        copied = archive.copyEntryAsIs(header, record.versionNeeded, record.crc, record.compressedSize,
                                       record.uncompressedSize, sourceZip.source(), stored.headerOffset,
                                       stored.wholeLength);
    } else {
        copied = archive.copyEntry(header, record.crc, record.compressedSize, record.uncompressedSize,
                                   sourceZip.source(), stored.headerOffset, stored.header);
    }
    if (!copied)
        failAt(ArchiveStep::WriteEntry, archive.failure(), archive.systemError());
}

void copySpooled(EntrySpool& spool, zipio::ArchiveWriter::Completed const* entry, zipio::ArchiveWriter& archive) {
    // Every changed part was completed in the spool before (a part that was not fails earlier).
    if (entry == nullptr)
        failAt(ArchiveStep::WriteEntry, zipio::Failure::Io);
    if (!spool.copyInto(*entry, archive))
        failAt(ArchiveStep::WriteEntry, archive.failure(), archive.systemError());
}

} // namespace

void ZipPackageState::assembleInSourceOrder() {
    if (!spool->seal(*destZip))
        failAt(ArchiveStep::WriteEntry, zipio::Failure::Io,
               destZip->systemError() ? destZip->systemError() : spool->systemError());
    destZip.reset();
    std::unique_ptr<zipio::ArchiveSink> sink = zipio::FileSink::create(destinationStorage(), destinationArchiveName());
    if (!sink)
        throw Exception(messages::cannotOpenDestinationPackage, detail::lastSystemError());
    destZip = std::make_unique<zipio::ArchiveWriter>(std::move(sink), destinationStart);
    std::vector<ZipPart*> const entries = entriesInSourceOrder();
    auto const isRewritten = [this](ZipPart* part) {
        auto const changed = changedParts.find(part->getName());
        return changed != changedParts.end() && changed->second.get() == part;
    };
    // The local headers of the carried entries are read in the order of the walk, those close
    // to each other in one read, the data between distant ones not at all.
    std::vector<zipio::ReadAhead::Span> headers;
    headers.reserve(entries.size());
    for (ZipPart* part : entries)
        if (!isRewritten(part))
            headers.push_back(sourceZip->localHeaderSpan(*part->getSourceEntry()));
    zipio::ReadAhead source(sourceZip->source(), sourceZip->sourceLength(), std::move(headers));
    for (ZipPart* part : entries) {
        if (isRewritten(part))
            copySpooled(*spool, spool->find(part->getZipEntryName()), *destZip);
        else
            carryOver(*part, *sourceZip, source, *destZip);
    }
    // New parts after the source's entries, in the order their entries were completed, as a new
    // package has them.
    std::set<std::string> added;
    for (auto const& [name, part] : changedParts)
        if (!part->getSourcePlace())
            added.insert(part->getZipEntryName());
    for (zipio::ArchiveWriter::Completed const& entry : spool->entries())
        if (spool->find(entry.header.name) == &entry && added.erase(entry.header.name) != 0)
            copySpooled(*spool, &entry, *destZip);
    if (!added.empty())
        copySpooled(*spool, nullptr, *destZip);
}

void ZipPackageState::deliverToStreams() {
    // Write on a std::ostream wrote the archive in place; every other destination on streams
    // receives the temporary file's archive now.
    if (stdOutputStream && !destTempFile) {
        flushDestinationStream();
        return;
    }
    throwIf(!stdOutputStream && !opcOutputStream, messages::outputStreamMissing);
    boost::shared_ptr<std::istream> archive = fsImplForTemp->createInputStream(
        destTempFile->getFileName(), std::ios_base::in | std::ios_base::binary);
    bool const complete = stdOutputStream ? StreamHelper::copyStreamToStream(*archive, stdOutputStream->get())
                                          : StreamHelper::copyStreamToStream(*archive, opcOutputStream->get());
    throwIf(!complete, messages::cannotWriteToOutputStream);
    flushDestinationStream();
}

void ZipPackageState::flushDestinationStream() {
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
    throwIf(!flushed, messages::cannotWriteToOutputStream);
}

void ZipPackageState::putInPlace() {
    if (previousPackage)
        renamePackageFileIntoPlace(*storage, *previousPackage, commitOptions);
    else
        putPackageFileInPlace(*storage, getFSImpl(), getFSImplForTemp(), path, destTempFile->getFileName(),
                              commitOptions);
}

void ZipPackageState::revertChanges() {
    closeFiles(true);
    if (mode == interfaces::Write || !streamBased)
        return;
    if (stdOutputStream) {
        std::ostream& out = stdOutputStream->get();
        // The caller's own bytes before the archive stay. A pipe or a socket received nothing
        // yet: the copy follows what is there.
        if (out.tellp() >= 0)
            out.seekp(static_cast<std::streamoff>(destinationStart), std::ios_base::beg);
        // A source that could not seek was read once, into the file that holds its copy.
        if (sourceTempFile) {
            boost::shared_ptr<std::istream> copy = fsImplForTemp->createInputStream(
                sourceTempFile->getFileName(), std::ios_base::in | std::ios_base::binary);
            throwIf(!StreamHelper::copyStreamToStream(*copy, out), messages::cannotWriteToOutputStream);
            return;
        }
        std::istream& in = stdInputStream->get();
        in.clear();
        in.seekg(0, std::ios_base::beg);
        throwIf(!StreamHelper::copyStreamToStream(in, out), messages::cannotWriteToOutputStream);
        return;
    }
    throwIf(!opcOutputStream, messages::outputStreamMissing);
    InputStream& in = opcInputStream->get();
    in.close();
    in.open();
    throwIf(!StreamHelper::copyStreamToStream(in, opcOutputStream->get()), messages::cannotWriteToOutputStream);
}

void ZipPackageState::closeFiles(bool quiet) {
    // Only a commit completes the new archive. Discarded or failed, it gets no directory, so
    // that what was written into a caller's stream does not pass for a valid archive.
    if (destZip && !quiet) {
        bool const closed = destZip->close();
        zipio::Failure const reason = destZip->failure();
        boost::system::error_code const code = destZip->systemError();
        destZip.reset();
        if (!closed)
            failAt(ArchiveStep::CloseDestination, reason, code);
    }
    destZip.reset();
    // Closing the reader releases its file; nothing of it can fail.
    sourceZip.reset();
    sourceFileStream.reset();
}

void ZipPackageState::cleanup() {
    for (PartMap* map : {&originalParts, &changedParts, &skippedEntries})
        map->clear();
    sourceTempFile.reset();
    spool.reset();
    spoolTempFile.reset();
    destTempFile.reset();
    // The lock goes last: another writer may start once nothing of this one is left.
    previousPackage.reset();
    hasChanges = false;
    opened = false;
    destZip.reset();
    sourceZip.reset();
    currentOutputStream = nullptr;
}

} // namespace opc::zippackage
