#pragma once
// Small helpers the commands share: paths and part names between the command line's bytes and
// the library's UTF-16, finding a part, and copying a part's bytes.
#include <opc/interfaces/IPhysicalPackage.h>
#include <opc/zippackage/CommitOptions.h>

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace opczip {

std::u16string wide(std::string const& text);
std::string narrow(std::u16string const& text);
opc::interfaces::IPhysicalPart* findPart(opc::interfaces::IPhysicalPackage& package, std::u16string const& name);
// The content-types stream for "/[Content_Types].xml", else the part's stream; fails for a
// part the package does not hold.
opc::interfaces::IPhysicalInputStream& inputOf(opc::interfaces::IPhysicalPackage& package, std::u16string const& name);
// Copies the stream to the end and closes it (so that its CRC is checked); the byte count.
std::uint64_t drain(opc::interfaces::IPhysicalInputStream& stream, std::ostream* out, std::string const& label);
// Reads the content-types stream and every part to the end, so that every CRC is checked.
struct PackageTotals {
    std::size_t parts;   // listed parts, the content-types part not among them
    std::uint64_t bytes; // every byte read, the content types included
};
PackageTotals readEverything(opc::interfaces::IPhysicalPackage& package);
std::uint64_t fill(std::istream& in, opc::interfaces::IPhysicalOutputStream& stream, std::uint64_t total,
                   std::string const& label);
// Commit options for the tool: keepBackup keeps the backup and prints its path.
opc::zippackage::CommitOptions commitOptions(bool keepBackup, bool sync);

} // namespace opczip
