/*
 * Measures the descriptor behind an entry's data by trying its four layouts against the directory
 * record's CRC-32 and sizes. One function reads the bytes from the source, the other matches them
 * in memory and returns the first layout that fits. No match is length 0, not a failure.
 */
#include <opc/zipio/DataDescriptor.h>

#include <opc/zipio/ByteCursor.h>
#include <opc/zipio/ZipFormat.h>

#include <algorithm>

namespace opc::zipio {

Failure findDataDescriptor(ArchiveSource& source, std::uint64_t length, std::uint64_t offset,
                           DirectoryRecord const& record, bool wideSizes, std::uint64_t& descriptorLength) noexcept {
    descriptorLength = 0;
    // Also keeps length - offset below from wrapping round.
    if (offset >= length)
        return Failure::None;
    unsigned char bytes[longestDataDescriptor] = {};
    // Clipped at the source's end: with 12 bytes left, only the shortest form can still match.
    auto const available = static_cast<std::size_t>(std::min<std::uint64_t>(longestDataDescriptor, length - offset));
    if (!readFully(source, offset, bytes, available))
        return Failure::Io;
    descriptorLength = dataDescriptorLength(bytes, available, record, wideSizes);
    return Failure::None;
}

std::size_t dataDescriptorLength(unsigned char const* bytes, std::size_t available, EntryFields const& record,
                                 bool wideSizes) noexcept {
    // The signed forms first: a CRC-32 that equals the signature is rarer than a signature.
    for (bool const signed_ : {true, false}) {
        for (bool const wide : {wideSizes, !wideSizes}) {
            // Signed 24 or 16 bytes, unsigned 20 or 12.
            std::size_t const size = (signed_ ? 4 : 0) + 4 + (wide ? 16 : 8);
            if (size > available)
                continue;
            ByteCursor cursor(bytes, size);
            if (signed_ && cursor.u32() != format::dataDescriptorSignature)
                continue;
            std::uint32_t const crc = cursor.u32();
            std::uint64_t const compressed = wide ? cursor.u64() : cursor.u32();
            std::uint64_t const uncompressed = wide ? cursor.u64() : cursor.u32();
            // Compared in 64 bits, so a 4-byte form never matches a size past 32 bits.
            if (cursor.ok() && crc == record.crc && compressed == record.compressedSize &&
                uncompressed == record.uncompressedSize)
                return size;
        }
    }
    return 0;
}

} // namespace opc::zipio
