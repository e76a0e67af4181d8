#pragma once
// What the writer records of an entry besides its data: name, host, flags, method, date and
// attributes, and whether its local header reserves zip64 fields so that it may grow past 4 GiB.
#include <cstdint>
#include <string>

namespace opc::zipio {

struct EntryHeader {
    std::string name;
    std::uint16_t versionMadeBy = 0;
    // General-purpose bits; the writer adds the UTF-8 flag to a name that is UTF-8 but not ASCII.
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t modifiedTime = 0;
    std::uint16_t modifiedDate = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    bool zip64 = false;
};

} // namespace opc::zipio
