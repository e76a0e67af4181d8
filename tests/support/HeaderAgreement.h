#pragma once
// Where an archive's local headers and central records disagree, read byte by byte from the
// records themselves: what readers that hold one view against the other refuse.
#include <string>
#include <vector>

namespace opc::test {

// For every entry, "name: field" for each field in which its local header and its central
// record disagree: version needed, flags, method, date and time, and (unless a data descriptor
// holds them) the CRC-32, the 32-bit sizes and, where both defer them, the zip64 fields' sizes.
std::vector<std::string> headerDisagreements(std::string const& archive);

} // namespace opc::test
