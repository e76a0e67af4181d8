#include <opc/zipio/TextGuess.h>

#include <algorithm>
#include <cstdint>

namespace opc::zipio {

namespace {
// zlib's symbol buffer at its default memory level holds 16,384 symbols, and it ends a block
// when one fewer are in it.
constexpr std::size_t firstBlockAtLeast = 16383;
// Bits 0-6, 14-25 and 28-31: the control characters that mark data as binary.
constexpr std::uint32_t blockedControls = 0xF3FFC07Fu;
// Tab, line feed and carriage return.
constexpr std::uint32_t textControls = (1u << 9) | (1u << 10) | (1u << 13);
} // namespace

void TextGuess::add(void const* data, std::size_t size) {
    auto const* bytes = static_cast<unsigned char const*>(data);
    std::size_t const count = std::min(size, firstBlockAtLeast - judged);
    for (std::size_t k = 0; k < count && !blocked; ++k) {
        unsigned const byte = bytes[k];
        if (byte >= 32)
            allowed = true;
        else if ((blockedControls >> byte) & 1u)
            blocked = true;
        else if ((textControls >> byte) & 1u)
            allowed = true;
    }
    judged += count;
}

} // namespace opc::zipio
