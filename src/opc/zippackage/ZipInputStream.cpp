/*
 * Reads one source entry through an entry reader that exists just while the entry is open. The
 * constructor and open() share openEntry, which finds the entry by the part's directory record.
 * Reads pass straight through, and close() ends with the CRC verdict.
 */
#include <opc/zippackage/ZipInputStream.h>

#include <opc/platform/ThrowIf.h>
#include <opc/zipio/ArchiveReader.h>
#include <opc/zippackage/EngineFailure.h>
#include <opc/zippackage/Messages.h>
#include <opc/zippackage/ZipPart.h>

namespace opc::zippackage {

ZipInputStream::ZipInputStream(zipio::ArchiveReader* archive, ZipPart& part, bool rawMode)
    : archive(archive), part(&part), rawMode(rawMode), atEnd(false) {
    openEntry();
}

ZipInputStream::~ZipInputStream() = default;

void ZipInputStream::open() { openEntry(); }

std::int64_t ZipInputStream::read(void* buffer, std::uint64_t size) {
    if (!entry)
        return 0;
    std::int64_t const count = entry->read(buffer, size);
    if (count < 0)
        failAt(ArchiveStep::ReadEntry, entry->failure(), entry->systemError());
    // The empty read marks the end, not the last bytes: a 10-byte entry read into a 10-byte buffer
    // needs a second read before eof() is true.
    if (count == 0)
        atEnd = true;
    return count;
}

bool ZipInputStream::eof() { return entry ? atEnd : true; }

void ZipInputStream::close() {
    if (!entry)
        return;
    // Taken before the reader goes and reported after, so a stream whose CRC disagrees is closed
    // all the same and a second close() does nothing.
    bool const intact = entry->crcMatches();
    entry.reset();
    if (!intact)
        failAt(ArchiveStep::CloseEntryForRead, zipio::Failure::CrcMismatch);
}

void ZipInputStream::openEntry() {
    if (entry)
        return;
    // Only the parts catalogued from the source archive have an entry there.
    zipio::DirectoryRecord const* record = part->getSourceEntry();
    throwIf(archive == nullptr || record == nullptr, messages::cannotLocateEntry);
    std::unique_ptr<zipio::EntryReader> opened = rawMode ? archive->openRawEntry(*record) : archive->openEntry(*record);
    if (opened->failure() != zipio::Failure::None)
        failAt(ArchiveStep::OpenEntryForRead, opened->failure(), opened->systemError());
    entry = std::move(opened);
    atEnd = false;
}

} // namespace opc::zippackage
