#pragma once
// Where a catalogued part's entry stands in the source archive and what its central-directory
// record says, so that streams reach the entry directly instead of searching for it by name.
#include <unzip.h>

#include <cstdint>

namespace opc::zippackage {

struct SourceEntry {
    unz64_file_pos position;
    std::uint64_t compressedSize;
    std::uint64_t uncompressedSize;
    std::uint32_t crc;
    bool encrypted;
    // minizip saw 0xFFFFFFFF for a size the record defers to its zip64 field: reads must be
    // bounded by the true sizes, and the CRC checked here, since minizip cannot.
    bool sizesDeferred;
};

} // namespace opc::zippackage
