#pragma once
// The data descriptor that follows an entry's data when its local header defers the CRC-32 and
// sizes (bit 3): with or without its signature, with 4- or 8-byte sizes. Which form a writer
// used is not recorded anywhere, so it is recognised by the values it must hold, the
// directory record's; a descriptor that holds other values is not recognised.
#include <opc/zipio/ArchiveSource.h>
#include <opc/zipio/DirectoryRecord.h>
#include <opc/zipio/EntryFields.h>
#include <opc/zipio/Failure.h>

#include <cstddef>
#include <cstdint>

namespace opc::zipio {

// Signature, CRC-32 and two 8-byte sizes: the longest form.
constexpr std::size_t longestDataDescriptor = 24;

// The length of the descriptor at offset in descriptorLength, 0 when none there holds the
// record's values; Io when the source cannot be read. sourceLength: the source's length, as its
// reader found it. wideSizes: the local header has a zip64 field, so 8-byte sizes are tried first.
Failure findDataDescriptor(ArchiveSource& source, std::uint64_t sourceLength, std::uint64_t offset,
                           DirectoryRecord const& record, bool wideSizes, std::uint64_t& descriptorLength) noexcept;

// The same over the bytes that follow the data (as many as there are, up to the longest form):
// the length of the descriptor at their start that holds the record's values, or 0.
std::size_t dataDescriptorLength(unsigned char const* bytes, std::size_t available, EntryFields const& record,
                                 bool wideSizes) noexcept;

} // namespace opc::zipio
