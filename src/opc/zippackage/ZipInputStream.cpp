#include <opc/zippackage/ZipInputStream.h>

#include <opc/platform/Exception.h>
#include <opc/zippackage/ZipPart.h>

#include <algorithm>

#include <zlib.h>
#include <memory>

namespace opc::zippackage {

namespace {
constexpr std::uint32_t skipBufferSize = 16384;
// minizip counts in 32 bits and answers with a signed int, so larger reads go in pieces.
constexpr std::uint64_t maxPiece = std::uint64_t(1) << 30;
} // namespace

ZipInputStream::ZipInputStream(unzFile archive, ZipPart& part, bool rawMode)
    : archive(archive), part(&part), rawMode(rawMode), entryOpen(false), atEnd(false), position(0),
      suspended(false), suspendedAtEnd(false), suspendedPosition(0), crc(0) {
    openEntry();
}

ZipInputStream::~ZipInputStream() = default;

void ZipInputStream::open() {
    resume();
    openEntry();
}

std::int64_t ZipInputStream::read(void* buffer, std::uint64_t size) {
    resume();
    if (!entryOpen)
        return 0;
    std::uint64_t total = 0;
    do {
        auto const piece = static_cast<std::uint32_t>(std::min(size - total, maxPiece));
        std::int64_t const count = readPiece(static_cast<char*>(buffer) + total, piece);
        total += static_cast<std::uint64_t>(count);
        if (count < piece || count == 0)
            break;
    } while (total < size);
    return static_cast<std::int64_t>(total);
}

bool ZipInputStream::eof() {
    resume();
    return entryOpen ? atEnd : true;
}

void ZipInputStream::close() {
    suspended = false;
    closeEntry();
}

void ZipInputStream::openEntry() {
    if (entryOpen)
        return;
    part->notifyZipInputStreamBeingOpened(*this);
    locateEntry();
    int method = 0;
    int level = 0;
    throwIf(unzOpenCurrentFile2(archive, &method, &level, rawMode ? 1 : 0) != UNZ_OK,
            "Could not get open zip entry for read");
    entryOpen = true;
    atEnd = false;
    position = 0;
    crc = 0;
    part->notifyZipInputStreamOpened(*this);
}

void ZipInputStream::locateEntry() {
    // A catalogued part goes straight to its own directory record: a search by name compares
    // only the first 256 bytes, finds the first of two equal names, and scans from the start.
    if (SourceEntry const* entry = part->getSourceEntry()) {
        unz64_file_pos position = entry->position;
        throwIf(unzGoToFilePos64(archive, &position) != UNZ_OK, "Could not locate zip entry");
        return;
    }
    throwIf(archive == nullptr || unzLocateFile(archive, part->getZipEntryName().c_str(), 0) != UNZ_OK,
            "Could not locate zip entry");
}

std::int64_t ZipInputStream::readPiece(void* buffer, std::uint32_t size) {
    SourceEntry const* entry = part->getSourceEntry();
    bool const deferred = entry != nullptr && entry->sizesDeferred;
    if (deferred) {
        // minizip believes the entry runs to 4 GiB: stop at its true end.
        std::uint64_t const length = rawMode ? entry->compressedSize : entry->uncompressedSize;
        size = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, length - std::min(length, position)));
    }
    int const count = size == 0 && deferred ? 0 : unzReadCurrentFile(archive, buffer, size);
    throwIf(count < 0, "Could not read zip entry");
    // Damaged data can end the deflate stream before the declared size; minizip then neither
    // reports it nor checks the CRC, so a short entry would pass for a complete one.
    throwIf(count == 0 && size > 0 && !rawMode && entry != nullptr && position < entry->uncompressedSize,
            "Could not read zip entry");
    if (deferred && !rawMode)
        crc = static_cast<std::uint32_t>(crc32(crc, static_cast<Bytef const*>(buffer), static_cast<uInt>(count)));
    if (count == 0)
        atEnd = true;
    position += static_cast<std::uint64_t>(count);
    return count;
}

void ZipInputStream::closeEntry() {
    if (!entryOpen)
        return;
    entryOpen = false;
    int const result = unzCloseCurrentFile(archive);
    part->notifyZipInputStreamClosed(*this);
    SourceEntry const* entry = part->getSourceEntry();
    bool const badCrc = entry != nullptr && entry->sizesDeferred && !rawMode &&
                        position == entry->uncompressedSize && crc != entry->crc;
    throwIf(result != UNZ_OK || badCrc, "Could not close zip entry that was open for read");
}

void ZipInputStream::suspend() {
    suspendedPosition = position;
    suspendedAtEnd = atEnd;
    suspended = true;
    closeEntry();
}

void ZipInputStream::suspendQuietly() {
    try {
        suspend();
    } catch (...) {
    }
}

void ZipInputStream::resume() {
    if (!suspended)
        return;
    openEntry();
    try {
        skip(suspendedPosition);
    } catch (...) {
        // Stay suspended with the entry closed, so that the next use tries again from the
        // remembered place.
        try {
            closeEntry();
        } catch (...) {
        }
        throw;
    }
    atEnd = suspendedAtEnd;
    suspended = false;
}

void ZipInputStream::skip(std::uint64_t count) {
    std::unique_ptr<char[]> const buffer(new char[skipBufferSize]); // filled by the reads, never zeroed
    while (count > skipBufferSize) {
        std::int64_t const got = readPiece(buffer.get(), skipBufferSize);
        if (got == 0)
            return;
        count -= static_cast<std::uint64_t>(got);
    }
    if (count != 0 && entryOpen)
        readPiece(buffer.get(), static_cast<std::uint32_t>(count));
}

} // namespace opc::zippackage
