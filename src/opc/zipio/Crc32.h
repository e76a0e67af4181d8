#pragma once
// The CRC-32 of the ZIP format (zlib's crc32). Built with ISA-L, ISA-L's (44 GB/s here, by wide
// carry-less multiplication); otherwise our own folding by carry-less multiplication where the
// processor has it (8-10 GB/s here), and zlib's where it has not. Thread-safe.
#include <cstddef>
#include <cstdint>

namespace opc::zipio {

// The CRC-32 of the bytes following a CRC-32 of earlier ones (0 for none).
std::uint32_t crc32Update(std::uint32_t crc, void const* data, std::size_t size);

} // namespace opc::zipio
