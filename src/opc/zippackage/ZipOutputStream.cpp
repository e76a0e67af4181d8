/*
 * Writes one part's entry through the archive writer and keeps the package informed of it. Opening
 * announces the entry, opens it in the writer, then registers the stream; closing finishes it and
 * reports back through entryClosed. When the writer fails at opening, writing or closing, the
 * part's entry is marked broken before the error is raised.
 */
#include <opc/zippackage/ZipOutputStream.h>

#include <opc/platform/Exception.h>
#include <opc/zipio/ArchiveWriter.h>
#include <opc/zippackage/EngineFailure.h>
#include <opc/zippackage/EntrySettings.h>
#include <opc/zippackage/ZipPart.h>
#include <opc/zippackage/ZipPartInfoImpl.h>

namespace opc::zippackage {

ZipOutputStream::ZipOutputStream(zipio::ArchiveWriter* archive, boost::recursive_mutex* writeMutex, ZipPart* part,
                                 bool rawMode, bool openNow)
    : archive(archive), writeMutex(writeMutex), part(part), rawMode(rawMode), entryOpen(false) {
    if (openNow)
        openEntry(writesRaw(settingsOf(*part)));
}

ZipOutputStream::~ZipOutputStream() = default;

std::uint64_t ZipOutputStream::write(void const* buffer, std::uint64_t size) {
    // A closed stream takes nothing and gives 0 without an error. Since opening another part's
    // stream closes this one, callers should compare the result with size.
    if (!entryOpen)
        return 0;
    if (!archive->write(buffer, size)) {
        // Bytes are missing from the entry now: it must never reach a committed package.
        part->markEntryBroken();
        failAt(ArchiveStep::WriteEntry, archive->failure(), archive->systemError());
    }
    return size;
}

bool ZipOutputStream::isClosed() { return !entryOpen; }

void ZipOutputStream::flush() {}

void ZipOutputStream::close() {
    if (!entryOpen)
        return;
    ZipPartInfoImpl const& settings = settingsOf(*part);
    // Cleared before the writer finishes the entry, so that a failed close is not tried again: a
    // second close() returns at once.
    entryOpen = false;
    // Raw data (a copy as stored, or a caller's own under "zipinfo") is completed with the CRC
    // and size that the settings give.
    bool const closed = writesRaw(settings)
                            ? archive->closeRawEntry(settings.getCrc(), settings.getUncompressedSize(), false)
                            : archive->closeEntry();
    entryClosed(closed, ArchiveStep::CloseEntryForWrite);
}

void ZipOutputStream::entryClosed(bool complete, ArchiveStep failedStep) {
    if (!complete)
        part->markEntryBroken();
    // Sent for an incomplete entry too, and before failAt, so that the package also hears of a
    // close that fails.
    part->notifyZipOutputStreamClosed(*this);
    if (!complete)
        failAt(failedStep, archive->failure(), archive->systemError());
}

bool ZipOutputStream::writesRaw(ZipPartInfoImpl const& settings) const { return rawMode || settings.isRaw(); }

void ZipOutputStream::closeQuietly() {
    try {
        close();
    } catch (...) {
    }
}

void ZipOutputStream::openEntry(bool raw) {
    if (entryOpen)
        return;
    ZipPartInfoImpl const& settings = settingsOf(*part);
    // Must come before the writer opens the entry: the writer keeps one open at a time, and this
    // notice lets the package close the current one first.
    part->notifyZipOutputStreamBeingOpened(*this);
    zipio::EntryHeader const header = entryHeaderOf(part->getZipEntryName(), settings);
    if (archive == nullptr || !(raw ? archive->openRawEntry(header) : archive->openEntry(header, settings.getLevel()))) {
        part->markEntryBroken();
        failAt(ArchiveStep::OpenEntryForWrite, archive != nullptr ? archive->failure() : zipio::Failure::Io);
    }
    entryOpen = true;
    part->notifyZipOutputStreamOpened(*this);
}

} // namespace opc::zippackage
