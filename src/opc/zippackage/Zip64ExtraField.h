#pragma once
// Some minizip builds (Debian's 1.1 among them) test the 32-bit fields of a central-directory
// record against (unsigned long)-1, which on 64-bit Linux is never 0xFFFFFFFF, and so never
// apply the record's zip64 extra field: a deferred size or offset is reported as 0xFFFFFFFF.
// The catalogue then reads the true values from the extra field itself.
#include <cstdint>
#include <string>

namespace opc::zippackage {

struct Zip64Fields {
    std::uint64_t uncompressedSize;
    std::uint64_t compressedSize;
    // The local header's offset is deferred too: minizip cannot reach such an entry.
    bool offsetDeferred;
};

// Whether the minizip linked in reports deferred fields as 0xFFFFFFFF; found out once, on a
// small archive built in memory.
bool minizipIgnoresZip64Extra();

// The true values of a record whose header reported these sizes, from its extra field (the
// zip64 block holds, in this order, only the fields whose header value is 0xFFFFFFFF).
Zip64Fields readZip64Fields(std::string const& extraField, std::uint64_t reportedUncompressed,
                            std::uint64_t reportedCompressed);

} // namespace opc::zippackage
