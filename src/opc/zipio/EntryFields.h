#pragma once
// The fields that a local header and a directory record share, in the same order in both:
// version needed, flags, method, date, CRC-32 and both sizes. Header-only; any thread.
#include <opc/zipio/ByteCursor.h>

#include <cstdint>

namespace opc::zipio {

struct EntryFields {
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t modifiedTime = 0;
    std::uint16_t modifiedDate = 0;
    std::uint32_t crc = 0;
    // Resolved from the zip64 extra field where the 32-bit fields hold the marker.
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
};

// Reads the fields at the cursor, the sizes as their 32-bit fields hold them.
inline void readEntryFields(ByteCursor& cursor, EntryFields& fields) {
    fields.versionNeeded = cursor.u16();
    fields.flags = cursor.u16();
    fields.method = cursor.u16();
    fields.modifiedTime = cursor.u16();
    fields.modifiedDate = cursor.u16();
    fields.crc = cursor.u32();
    fields.compressedSize = cursor.u32();
    fields.uncompressedSize = cursor.u32();
}

} // namespace opc::zipio
