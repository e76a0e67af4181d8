#pragma once
// Reads one entry of the source archive, decompressed, or in raw mode as stored. minizip keeps
// one entry open at a time, so a stream displaced by another is suspended: its place is
// remembered and its next use reopens the entry and skips back to it. Owned by its part (or by
// the commit for raw copies); holds plain pointers to its part and archive. One thread at a time.
#include <opc/interfaces/IPhysicalInputStream.h>

#include <unzip.h>

#include <cstdint>

namespace opc::zippackage {

class ZipPart;
class ZipPhysicalPackage;

class ZipInputStream : public interfaces::IPhysicalInputStream {
public:
    // Opens the entry at once; a failure leaves no stream.
    ZipInputStream(unzFile archive, ZipPart& part, bool rawMode);
    ~ZipInputStream() override;

    void open() override;
    std::int64_t read(void* buffer, std::uint64_t size) override;
    bool eof() override;
    void close() override;

private:
    friend class ZipPhysicalPackage;

    void openEntry();
    void locateEntry();
    void suspend();
    void suspendQuietly();
    void resume();
    void skip(std::uint64_t count);
    void closeEntry();
    // One minizip read, counted into position and atEnd.
    std::int64_t readPiece(void* buffer, std::uint32_t size);

    unzFile archive;
    ZipPart* part;
    bool rawMode;
    bool entryOpen;
    bool atEnd;
    std::uint64_t position;
    bool suspended;
    bool suspendedAtEnd;
    std::uint64_t suspendedPosition;
    // CRC-32 of the bytes delivered since the entry was opened, for entries whose CRC minizip
    // cannot check (SourceEntry::sizesDeferred).
    std::uint32_t crc;
};

} // namespace opc::zippackage
