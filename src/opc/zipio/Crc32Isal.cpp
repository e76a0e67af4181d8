#include <opc/zipio/Crc32.h>

#include <isa-l/crc.h>

namespace opc::zipio {

// ISA-L's folding by carry-less multiplication, on 64 bytes at a time with the wide vector
// instructions where the processor has them.
std::uint32_t crc32Update(std::uint32_t crc, void const* data, std::size_t size) {
    return crc32_gzip_refl(crc, static_cast<unsigned char const*>(data), size);
}

} // namespace opc::zipio
