#pragma once
// The CRC-32 of the ZIP format (zlib's crc32), computed with carry-less multiplication where the
// processor has it (four times zlib's speed here), by zlib otherwise. Thread-safe.
#include <cstddef>
#include <cstdint>

namespace opc::zipio {

// The CRC-32 of the bytes following a CRC-32 of earlier ones (0 for none).
std::uint32_t crc32Update(std::uint32_t crc, void const* data, std::size_t size);

} // namespace opc::zipio
