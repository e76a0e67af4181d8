#pragma once
// Small helpers the commands share: paths and part names between the command line's bytes and
// the library's UTF-16, finding a part, copying a part's bytes, and the commit options.
#include <opc/interfaces/IPhysicalPackage.h>
#include <opc/interfaces/OpenMode.h>
#include <opc/zippackage/CommitOptions.h>
#include <opc/zippackage/ZipPartInfoImpl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace opczip {

class ParallelParts;

std::u16string wide(std::string const& text);
std::string narrow(std::u16string const& text);
// The part of that name, in its stored form and regardless of ASCII case (as part names
// compare); null when none. Where several entries have that name, one of them is not chosen
// by guess: a runtime_error names them, unless exactWins and one is named byte for byte so.
opc::interfaces::IPhysicalPart* findPart(opc::interfaces::IPhysicalPackage& package, std::u16string const& name,
                                         bool exactWins = false);
// Why a name that these entries have is not taken.
std::string severalEntries(std::vector<std::string> const& names);
// The content-types stream's name, and whether a part name is that (regardless of ASCII case).
inline std::string const contentTypesName = "/[Content_Types].xml";
bool isContentTypes(std::string const& partName);
// The part's entry settings.
opc::zippackage::ZipPartInfoImpl const& settingsOf(opc::interfaces::IPhysicalPart& part);
// Copies the stream to the end and closes it (so that its CRC is checked); the byte count.
// total (0: unknown) lets the progress show a percentage.
std::uint64_t drain(opc::interfaces::IPhysicalInputStream& stream, std::ostream* out, std::string const& label,
                    std::uint64_t total);
// Reads the content-types stream and every part to the end, so that every CRC is checked, on
// the workers (on the calling thread alone without them); a failure names the part in
// PackageTotals::current, the first in order that fails, as with one thread.
struct PackageTotals {
    std::size_t parts = 0;   // listed parts, the content-types part not among them
    std::uint64_t bytes = 0; // every byte read, the content types included
    std::string current;     // the part being read
    // The bytes of the parts that keep names (the content types among them, by their name),
    // which a stream read to its end does not give again.
    std::function<bool(std::string const&)> keep;
    std::map<std::string, std::string> kept;
    // Called on the calling thread while the workers read, if set: namesTaken with every name
    // (the content types' first) before anything is finished (so before any failure is
    // thrown), contentTypesRead with the content types' bytes once they are read whole and
    // kept. What they throw stops the reading and is thrown.
    std::function<void(std::vector<std::string> const&)> namesTaken;
    std::function<void(std::string const&)> contentTypesRead;
};
void readEverything(opc::interfaces::IPhysicalPackage& package, PackageTotals& totals, ParallelParts* workers = nullptr);
std::uint64_t fill(std::istream& in, opc::interfaces::IPhysicalOutputStream& stream, std::uint64_t total,
                   std::string const& label);
// Opens the package; while another writer holds it, tries again for up to waitSeconds.
void openWaiting(opc::interfaces::IPhysicalPackage& package, opc::interfaces::OpenMode mode, double waitSeconds);
// Commit options for the tool: keepBackup keeps the backup and prints its path.
opc::zippackage::CommitOptions commitOptions(bool keepBackup, bool sync);

} // namespace opczip
