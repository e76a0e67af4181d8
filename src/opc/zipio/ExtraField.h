#pragma once
// The extra field of a local header or a central record: a run of blocks, each a 16-bit tag, a
// 16-bit length and that many bytes. Header-only; any thread.
#include <opc/zipio/ByteCursor.h>

#include <cstdint>

namespace opc::zipio {

// The first block with the tag; false when there is none, or the field breaks off before it.
inline bool findExtraBlock(ByteCursor extra, std::uint16_t tag, ByteCursor& block) {
    while (extra.remaining() >= 4) {
        std::uint16_t const blockTag = extra.u16();
        std::uint16_t const length = extra.u16();
        block = extra.take(length);
        if (!extra.ok())
            return false;
        if (blockTag == tag)
            return true;
    }
    return false;
}

} // namespace opc::zipio
