#pragma once
// The data descriptor that follows an entry's data when its local header defers the CRC-32 and
// sizes (bit 3): with or without its signature, with 4- or 8-byte sizes. Which form a writer
// used is not recorded anywhere, so it is recognised by the values it must hold, the
// directory record's; a descriptor that holds other values is not recognised.
#include <opc/zipio/ArchiveSource.h>
#include <opc/zipio/DirectoryRecord.h>
#include <opc/zipio/Failure.h>

#include <cstdint>

namespace opc::zipio {

// The length of the descriptor at offset in descriptorLength, 0 when none there holds the
// record's values; Io when the source cannot be read. wideSizes: the local header has a zip64
// field, so 8-byte sizes are tried first.
Failure findDataDescriptor(ArchiveSource& source, std::uint64_t offset, DirectoryRecord const& record, bool wideSizes,
                           std::uint64_t& descriptorLength) noexcept;

} // namespace opc::zipio
