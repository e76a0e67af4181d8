/*
 * Converts names, looks up parts and moves part bytes for the commands. Both copying loops pass
 * the data through one buffer of blockSize, which does not grow with the part, and advance a
 * Progress after each block. Errors from the library pass through; a missing part, or a failed
 * read or write in the copying loops, is thrown as a runtime_error.
 */
#include "PackageAccess.h"

#include "Progress.h"

#include <opc/platform/Text.h>

#include <iostream>
#include <stdexcept>
#include <vector>

namespace opczip {

namespace {
constexpr std::size_t blockSize = 1 << 16;
} // namespace

std::u16string wide(std::string const& text) { return opc::toString(text, true); }

std::string narrow(std::u16string const& text) { return opc::toASCIIString(text); }

opc::interfaces::IPhysicalPart* findPart(opc::interfaces::IPhysicalPackage& package, std::u16string const& name) {
    // A linear search with an exact comparison, case included.
    for (opc::interfaces::IPhysicalPart* part : package.getParts())
        if (part->getName() == name)
            return part;
    return nullptr;
}

opc::interfaces::IPhysicalInputStream& inputOf(opc::interfaces::IPhysicalPackage& package,
                                               std::u16string const& name) {
    if (name == u"/[Content_Types].xml")
        return *package.getContentTypeInputStream();
    opc::interfaces::IPhysicalPart* part = findPart(package, name);
    if (part == nullptr)
        throw std::runtime_error("Part does not exist: " + narrow(name));
    return *part->getInputStream();
}

// Without out the bytes are only read and counted.
std::uint64_t drain(opc::interfaces::IPhysicalInputStream& stream, std::ostream* out, std::string const& label) {
    std::vector<char> buffer(blockSize);
    Progress progress(label, 0);
    std::uint64_t total = 0;
    while (!stream.eof()) {
        std::int64_t const count = stream.read(buffer.data(), buffer.size());
        if (out != nullptr && !out->write(buffer.data(), count))
            throw std::runtime_error("Could not write the output");
        total += static_cast<std::uint64_t>(count);
        progress.advance(static_cast<std::uint64_t>(count));
    }
    stream.close();
    return total;
}

// drain throws at the first stream that fails, so totals come back only when everything could be
// read.
PackageTotals readEverything(opc::interfaces::IPhysicalPackage& package) {
    std::uint64_t bytes = drain(*package.getContentTypeInputStream(), nullptr, "checking");
    std::vector<opc::interfaces::IPhysicalPart*> const parts = package.getParts();
    for (opc::interfaces::IPhysicalPart* part : parts)
        bytes += drain(*part->getInputStream(), nullptr, "checking " + narrow(part->getName()));
    return {parts.size(), bytes};
}

std::uint64_t fill(std::istream& in, opc::interfaces::IPhysicalOutputStream& stream, std::uint64_t total,
                   std::string const& label) {
    std::vector<char> buffer(blockSize);
    Progress progress(label, total);
    std::uint64_t written = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read is usually short and sets the fail state, yet gcount still tells its
        // bytes: an input file of 150000 bytes comes as 65536, 65536 and 18928.
        auto const count = static_cast<std::uint64_t>(in.gcount());
        // Reached when the input is empty or ends exactly on a block.
        if (count == 0)
            break;
        if (stream.write(buffer.data(), count) != count)
            throw std::runtime_error("Could not write the part");
        written += count;
        progress.advance(count);
    }
    // Running out of input sets eof and fail, which is the normal end; only bad means a read
    // error.
    if (in.bad())
        throw std::runtime_error("Could not read the input");
    return written;
}

opc::zippackage::CommitOptions commitOptions(bool keepBackup, bool sync) {
    opc::zippackage::CommitOptions options;
    options.syncToDisk(sync);
    // Without keepBackup the options keep the library's own setting for the backup.
    if (keepBackup) {
        options.removeBackup(false);
        options.backupCreatedFcn([](std::u16string const& path) { std::cout << "backup: " << narrow(path) << '\n'; });
    }
    return options;
}

} // namespace opczip
