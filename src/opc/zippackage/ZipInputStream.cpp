#include <opc/zippackage/ZipInputStream.h>

#include <opc/platform/Exception.h>
#include <opc/zipio/ArchiveReader.h>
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
    throwIf(count < 0, "Could not read zip entry");
    if (count == 0)
        atEnd = true;
    return count;
}

bool ZipInputStream::eof() { return entry ? atEnd : true; }

void ZipInputStream::close() {
    if (!entry)
        return;
    bool const intact = entry->crcMatches();
    entry.reset();
    throwIf(!intact, "Could not close zip entry that was open for read");
}

void ZipInputStream::openEntry() {
    if (entry)
        return;
    // Only the parts catalogued from the source archive have an entry there.
    zipio::DirectoryRecord const* record = part->getSourceEntry();
    throwIf(archive == nullptr || record == nullptr, "Could not locate zip entry");
    entry = archive->openEntry(*record, rawMode);
    throwIf(!entry, "Could not get open zip entry for read");
    atEnd = false;
}

} // namespace opc::zippackage
