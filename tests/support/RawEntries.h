#pragma once
// Reads every entry of an archive directly through the archive reader, as stored: what a commit must carry
// over unchanged.
#include <cstdint>
#include <string>
#include <vector>

namespace opc::test {

struct RawEntry {
    std::string name;
    std::uint32_t crc;
    std::uint64_t compressedSize;
    std::uint64_t uncompressedSize;
    unsigned long method;
    std::string storedBytes;
    bool operator==(RawEntry const& other) const {
        return name == other.name && crc == other.crc && compressedSize == other.compressedSize &&
               uncompressedSize == other.uncompressedSize && method == other.method && storedBytes == other.storedBytes;
    }
};

// In directory order.
std::vector<RawEntry> rawEntries(std::string const& archive);

} // namespace opc::test
