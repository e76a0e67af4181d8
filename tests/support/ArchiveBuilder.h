#pragma once
// Builds small ZIP archives in memory with the archive writer, with control over what the oddities of
// the catalogue depend on: host system, general-purpose flags, attributes, raw entries.
#include <cstdint>
#include <string>
#include <vector>

namespace opc::test {

constexpr unsigned long msDosHost = 0x0014;
constexpr unsigned long unixHost = 0x0314;

struct ArchiveEntry {
    std::string name;
    std::string data;
    int method = 8;
    int level = -1;
    unsigned long versionMadeBy = msDosHost;
    unsigned long flagBase = 0;
    unsigned long externalAttributes = 0;
    bool zip64 = false;
};

std::string buildArchive(std::vector<ArchiveEntry> const& entries);
// An archive holding "[Content_Types].xml" and the given parts, deflated.
std::string buildPackage(std::vector<std::pair<std::string, std::string>> const& parts);
std::string contentTypesXml();

} // namespace opc::test

namespace opc::test {
constexpr std::size_t notPatched = static_cast<std::size_t>(-1);
// Overwrites a 32-bit field of every local and central header of the named entry: the CRC
// (local offset 14, central offset 16) or another field given by both offsets; notPatched
// leaves that header alone.
void patchEntryField(std::string& archive, std::string const& name, std::size_t localOffset,
                     std::size_t centralOffset, std::uint32_t value, std::size_t width = 4);
void patchCrc(std::string& archive, std::string const& name, std::uint32_t crc);
// The archive with the named entry's local header in the zip64 form that writers leave on an
// entry that reserved zip64 fields and ended small: version 4.5, both sizes deferred to a zip64
// field holding them. The entry was built with zip64 set, which reserves the field's bytes.
std::string withZip64LocalHeader(std::string archive, std::string const& name);
} // namespace opc::test
